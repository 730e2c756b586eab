/*
 * Keeps libjq's function table behind a pointer that starts null, so loadJq() must precede
 * libjq().
 */
#include "text/jq_library.h"

namespace tarn::text {

const JqLibrary* boundJq = nullptr;

Status loadJq() { return bindOnce<JqLibrary>(TARN_JQ_SONAME, boundJq); }

}  // namespace tarn::text
