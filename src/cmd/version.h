#pragma once
// The build's version: the build writes its definition into a generated source
// file (see cmake/TarnVersion.cmake), so that a new commit relinks, not recompiles.

namespace tarn::cmd {

extern const char* const buildVersion;

}  // namespace tarn::cmd
