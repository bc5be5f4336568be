// The data files that walk13-data makes from assets/, generated once for
// the whole test program into a temporary folder and shared by its suites.
#pragma once

#include <memory>
#include <string>

#include "support/test_support.h"

struct GeneratedData {
  std::unique_ptr<testing_support::TempDir> dir;
  testing_support::RunResult run;   // the tool's run: status 0 when it made the files
  std::string file(const std::string& name) const { return dir->file(name); }
};

inline const GeneratedData& generatedData() {
  static const GeneratedData data = [] {
    GeneratedData d;
    d.dir = std::make_unique<testing_support::TempDir>();
    d.run = testing_support::runProgram(testing_support::binaryPath("walk13-data"),
                                        {"--assets", testing_support::sourcePath("assets"), d.dir->path().string()});
    return d;
  }();
  return data;
}
