// The name of a framework class as the system's own messages spell it ("class VL::LControl"), for the
// exception texts that name a class or a template instance. Every class held by VL::ConstRCPtr declares
// its name once, at global scope beside its definition:
//   VL_CLASS_NAME(VL::LControl);                                   // "class VL::LControl"
//   VL_TYPE_NAME(VL::LHolder<LONG>, "class VL::LHolder<long>");    // spelled out where the text differs
// The compiler's own type names are never used: they differ between compilers and from the system's.
#pragma once

#include <string_view>

namespace VL {

template <class T>
inline constexpr bool kHasTypeName = false;

template <class T>
struct TypeName {
  static_assert(kHasTypeName<T>, "declare the class's name with VL_CLASS_NAME or VL_TYPE_NAME");
};

}  // namespace VL

#define VL_TYPE_NAME(type, text)                    \
  template <>                                       \
  struct VL::TypeName<type> {                       \
    static constexpr std::string_view value = text; \
  }

#define VL_CLASS_NAME(type) VL_TYPE_NAME(type, "class " #type)
