#pragma once

#include <string_view>

#include "commands/CommandIds.h"

// Every command of a library window's menus in one place: the menus take
// their labels and help from here, and the configuration reader the names
// a Bindkey section may bind.
struct CommandEntry {
    int id;
    // The name a Bindkey entry uses; nullptr for commands without a binding.
    const char* configName;
    const char* label;
    const char* help;
    bool check;
    // The label a Bindkey entry gives the menu item where it is not the
    // menu's own (the two were named apart and configurations rely on both).
    const char* boundLabel;

    const char* BoundLabel() const { return boundLabel ? boundLabel : label; }
};

// The entry of a command id; nullptr for an id without a menu item.
const CommandEntry* CommandOf(int id);
// The entry a Bindkey name binds; nullptr for a name that is no command.
const CommandEntry* CommandNamed(std::string_view configName);
