// Forward declaration of the framework's string, for headers that only name it. The object base and the
// string depend on each other (every object has a text form; strings keep their characters in
// reference-counted buffers), so the object base names the string here and includes it only in its source.
#pragma once

#include <winnt.h>

namespace VL {

template <class C, class O>
class StringT;

}  // namespace VL
