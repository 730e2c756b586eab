/*
 * Defines the pointer libedit() dereferences unchecked, null until loadEdit() binds it.
 */
#include "text/edit_library.h"

namespace tarn::text {

const EditLibrary* boundEdit = nullptr;

Status loadEdit() { return bindOnce<EditLibrary>(TARN_EDIT_SONAME, boundEdit); }

}  // namespace tarn::text
