#pragma once

// Command ids shared by the main frame, the library windows and the toolbar.
// Ids 0-50 are the view and edit commands of a library window.
enum CommandId : int {
    ID_ChangeDepth = 0,
    ID_ShowTexts = 13,
    ID_ZoomOut = 18,
    ID_ZoomOut4X = 19,
    ID_ZoomIn4X = 20,
    ID_Redraw = 21,
    ID_LastViewCommand = 50,
    ID_Quit = 100,
    ID_NewLibrary = 101,
    ID_WorkDir = 102,
    ID_LoadLibrary = 103,
    ID_ReadFile = 104,
    ID_GdsIn = 105,
    ID_OasisIn = 106,
    ID_PolyIn = 107,
    ID_SaveDB = 114,
    ID_PageSetup = 119,
    ID_Minimize = 120,
    ID_CloseChild = 123,
    ID_About = 124,
    ID_Tree = 125,
    ID_ColourList = 126,
    ID_LayerList = 127,
    ID_DeleteCell = 128,
    ID_RunDRC = 129,
};

// The main toolbar's tools that need a library window: save, extract, zoom
// in 4X, zoom out 4X, zoom out, print.
constexpr int kLibraryTools[] = {ID_SaveDB, 115, ID_ZoomIn4X, ID_ZoomOut4X, ID_ZoomOut, 118};
