// The data files the program reads from its current directory, the one
// list of them (the launcher's note on missing files, the page's preloads
// and its drop of the user's own files, and the tests use it).
#pragma once

#include <array>

inline constexpr std::array<const char*, 10> kDataFiles = {
    "d.dmp", "d.pal", "back2.spr", "dgirl.spr", "fire0001.act", "d.mid", "help.doc", "oeng.fnt", "ohan.fnt", "opil.fnt",
};
