/*
 * Holds the fixed table of a library window's commands and looks an entry up by command id or by
 * the name a configuration binds. Both lookups scan the constexpr array front to back, so the cost
 * is linear in its length and the first matching entry wins. The pointers they return point into
 * the static array and stay valid for the whole program; callers must not free them. Entries
 * without a configName can only be found by id.
 */
#include "commands/CommandTable.h"

#include <iterator>

namespace {

// In id order. Labels ending in "...KEY" show KEY as the item's shortcut.
constexpr CommandEntry kCommands[] = {
    {ID_ChangeDepth, "ChangeDepth", "Change &Depth", "Change hierarhcical display depth", false, nullptr},
    {ID_ChangeCellSize, "ChangeCellSize", "Change Cell &Size", "Change cell display size", false, nullptr},
    {ID_ShowTree, "ShowTreePanel", "Show &Tree Panel", "Show hierarchy tree panel", true, nullptr},
    {ID_OpenCell, "OpenCell", "Open &Cell", "Open Cell", false, nullptr},
    {ID_OpenRoot, "OpenRootCell", "Open Root Cell", "Open Root Cell", false, nullptr},
    {ID_ShowUnit, "ShowDBUnit", "Show DB &Unit", "Show DB Unit", false, nullptr},
    {ID_InstanceInfo, "InstanceInfo", "Instance Info", "Show selected instance info", false, "&Instance Info"},
    {ID_InspectLayer, "InspectLayer", "&Inspect Layer", "Inspect small geometry layer", false, nullptr},
    {ID_InspectNext, "InspectNext", "Inspect &Next", "Inspect next small geometry", false, nullptr},
    {ID_GoTo, "Goto", "&Go to", "Zoom into sepcific location", false, nullptr},
    {ID_ShowOutlines, "ShowOutlines", "Show &Outlines", "Show outlines only", true, nullptr},
    {ID_ShowGrid, "ShowGrids", "Show &Grids", "Show grid points", true, nullptr},
    {ID_ShowNames, "ShowNames", "Show &Names", "Show cell names", true, nullptr},
    {ID_ShowTexts, "ShowTexts", "Show Texts", "Show texts", true, nullptr},
    {ID_AngleGrid, "Angle/Grid", "&Angle/Grid", "Set angle/grid preferences", false, nullptr},
    {ID_RemoveRulers, "RemoveRulers", "&Remove Rulers", "", false, nullptr},
    {ID_RecoverRulers, "RecoverRulers", "&Recover Rulers", "", false, nullptr},
    {ID_OtherColor, "ChangeColor", "Change Color", "Change the colour of background/highlights", false, "ChangeColor"},
    {ID_ZoomOut, "Zoomout", "Zoom out", "Zoom out for complete view, Zoom in with mouse right button drag", false,
     nullptr},
    {ID_ZoomOut4X, "Zoomout4X", "&Zoom out 4X", "Zoom out by 4X, Zoom in with mouse right button drag", false, nullptr},
    {ID_ZoomIn4X, "Zoomin4X", "&Zoom in 4X", "Zoom in by 4X, Zoom in with mouse right button drag", false, nullptr},
    {ID_Redraw, "Redraw", "&Redraw", "", false, nullptr},
    {ID_DrawOrdered, "OrderedDraw", "Ordered Draw", "Ordered layer drawing", true, nullptr},
    {ID_DrawAccurate, "AccurateDraw", "&Accurate Draw", "Accurate drawing", true, nullptr},
    {ID_Optimize, "OptimizeDB", "&Optimize DB", "Restructure DB", false, nullptr},
    {ID_ClearMemory, "ClearMemory", "Clear Memory", "Clear memory and reread DB", false, nullptr},
    {ID_ChangeTitle, "ChangeTitle", "Change &Title", "Change title for print", false, nullptr},
    {ID_Escape, "Cancel", "Cancel", "Cancel selection/modification", false, nullptr},
    {ID_Insert, "InsertPolygon", "&Insert Polygon", "Update polygon", false, nullptr},
    {ID_Delete, "DeletePolygon", "&Delete Polygon", "Delete polygon", false, nullptr},
    {ID_Paste, "PastePolygon", "&Paste Polygon", "Paste selected polygon", false, nullptr},
    {ID_Sizing, "SizingPolygon", "&Sizing Polygon", "Sizing selected polygon", false, nullptr},
    {ID_MirrorX, "FlipXPolygon", "Flip&X Polygon", "Flip polygon by X axis", false, nullptr},
    {ID_MirrorY, "FlipYPolygon", "Flip&Y Polygon", "Flip polygon by Y axis", false, nullptr},
    {ID_Rotate, "Rotate90Polygon", "&Rotate 90 Polygon", "Rotate polygon by 90 degree", false, "Rotate &90 Polygon"},
    {ID_Snapping, "SnapPolygon", "Snap Polygon", "Snap polygon to specified grid", false, nullptr},
    {ID_Merge, "MergePolygons", "&Merge Polygons", "Merge top geometries of selected layer", false, "Merge Polygons"},
    {ID_Subtract, "SubtractPolygons", "Subtract Polygons", "Subtract rectangle from top geometries of selected layer",
     false, nullptr},
    {ID_CreatePath, "CreatePath", "Create Path", "Create Path from drawn lines", false, nullptr},
    {ID_CreateCircle, "CreateCircle", "Create Circle/Arc", "Create Circle/Arc/Ring/Arc Ring from drawn line", false,
     nullptr},
    {ID_InsertText, "InsertText", "Insert Text", "Insert new Text", false, nullptr},
    {ID_ReplaceText, "ReplaceText", "Replace Text", "Replace selected Text", false, nullptr},
    {ID_CreateCell, "CreateCell", "Create Cell", "Create Cell", false, nullptr},
    {ID_IncrementCell, "IncrementCell", "Increment Cell", "Increment Cell Size", false, nullptr},
    {ID_InsertInst, "InsertInst", "Insert Inst", "Insert Cell Instance", false, nullptr},
    {ID_DeleteInst, "DeleteInst", "Delete Inst", "Delete selected Cell Instance", false, nullptr},
    {ID_ReplaceInst, "ReplaceInst", "Replace Inst", "Replace selected Cell Instance", false, nullptr},
    {ID_ModifyInst, "ModifyInst", "Modify Inst", "Modify selected Cell Instance", false, nullptr},
    {ID_Recalculate, "RecalculateCells", "Recalculate Cells", "Recalculate cell bounding boxes", false, nullptr},
    {ID_ChangeUnit, "ChangeDBUnit", "Change DB &Unit", "Change DB Unit", false, nullptr},
    {ID_Quit, nullptr, "Exit...F10", "Quit the program", false, nullptr},
    {ID_NewLibrary, nullptr, "New...Shift-F3", "Open new library", false, nullptr},
    {ID_WorkDir, nullptr, "Working Dir...F2", "Set working directory", false, nullptr},
    {ID_LoadLibrary, nullptr, "Load...F3", "Load another library", false, nullptr},
    {ID_GdsIn, nullptr, "GDSIn...F4", "Load another GDS", false, nullptr},
    {ID_OasisIn, nullptr, "OASISIn...Shift-F4", "Load another OASIS", false, nullptr},
    {ID_PolyIn, nullptr, "PolyIn...Ctrl-F4", "Load text polygons", false, nullptr},
    {ID_RemovePoly, nullptr, "Remove Polys...Shift-F5", "Remove all text polygons", false, nullptr},
    {ID_CriticalityIn, nullptr, "CriticalityIn", "Load Criticality file", false, nullptr},
    {ID_RemoveCriticality, nullptr, "Remove Criticality", "Remove Criticality", false, nullptr},
    {ID_CompareWith, nullptr, "Compare with...",
     "Compare the opened cell with a layout or library: differences as overlay layers", false, nullptr},
    {ID_LayerMap, nullptr, "Read Layer Map...F5", "Read Layer Map", false, nullptr},
    {ID_LoadConfig, nullptr, "Load Config...F6", "Load Config", false, nullptr},
    {ID_SaveConfig, nullptr, "Save Config...Shift-F6", "Save Config", false, nullptr},
    {ID_SaveDB, nullptr, "Save DB...Shift-F7", "Save all DB changes", false, nullptr},
    {ID_Extract, nullptr, "Extract...F7", "Extract to GDS/OASIS/Text file", false, nullptr},
    {ID_SaveJPEG, nullptr, "JPEG...F8", "Save image to JPEG file", false, nullptr},
    {ID_SaveBMP, nullptr, "BMP...Shift-F8", "Save image to BMP file", false, nullptr},
    {ID_Print, nullptr, "Print...F12", "Print image", false, nullptr},
    {ID_PageSetup, nullptr, "Page Setup...F11", "Page setup", false, nullptr},
    {ID_CloseChild, nullptr, "Close...F9", "Close child window", false, nullptr},
    {ID_About, nullptr, "About...F1", "", false, nullptr},
    {ID_RunDRC, nullptr, "Run Area DRC", "Run DRC on last zoomed area", false, nullptr},
};

}  // namespace

// A linear search that works whatever the table's order; should an id appear twice, the first
// entry is returned.
const CommandEntry* CommandOf(int id)
{
    // Each entry is compared by id alone; label, help and the check flag play no part in the
    // match.
    for (const CommandEntry& c : kCommands)
        if (c.id == id) return &c;
    // A null result tells the caller that the id has no menu item, so menu building can skip it.
    return nullptr;
}

// Matches the name exactly and case-sensitively: "zoomout" does not find "Zoomout", and names
// containing a slash such as "Angle/Grid" must be written the same way.
const CommandEntry* CommandNamed(std::string_view configName)
{
    // The null check comes first, since the comparison turns configName into a string_view;
    // entries without a name are never compared.
    for (const CommandEntry& c : kCommands)
        if (c.configName && configName == c.configName) return &c;
    // A null result lets the configuration reader reject a Bindkey name that names no command.
    return nullptr;
}
