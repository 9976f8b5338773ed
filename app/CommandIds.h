#pragma once

// Command ids shared by the main frame, the library windows and the toolbar.
// Ids 0-50 are the view and edit commands of a library window.
enum CommandId : int {
    ID_Quit = 100,
    ID_NewLibrary = 101,
    ID_WorkDir = 102,
    ID_LoadLibrary = 103,
    ID_ReadFile = 104,
    ID_GdsIn = 105,
    ID_OasisIn = 106,
    ID_About = 124,
};
