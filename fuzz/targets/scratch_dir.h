#pragma once
// A private directory for the files a target writes, made once per process and removed at
// exit.
#include <string>

namespace dt::fuzz {
const std::string& scratch_dir();
}
