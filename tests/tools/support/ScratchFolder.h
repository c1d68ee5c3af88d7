// A folder of the test process's own in the temporary folder, made at the first call and removed with
// everything in it when the process ends: another run of the same suite (another build's, or the same one
// started again beside it) may make files and pipes of the same names at the same time.
#pragma once

#include <string>

namespace vltest {

// The folder's path, without a closing separator.
const std::string& ScratchFolder();

}  // namespace vltest
