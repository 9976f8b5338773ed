#include "app/Tarvex.h"

wxIMPLEMENT_APP(Tarvex);
