#pragma once
// How a type says what it is, once, next to its code.
//
// In the class:      class Button : public Selectable {
//                        KX_COMPONENT(Button, Selectable)   // or KX_COMPONENT(Text, Component)
//                    public: ...
// A data asset or a type with only class-wide operations: KX_TYPE(KX_Settings)
// A record (a plain struct read from data as one value): KX_RECORD(WheelSetup)
//
// In the type's .cpp: void Button::Describe(TypeBuilder<Button>& type) {
//                         KX_FIELDS(type, onClickActions);
//                         KX_OPERATIONS(type, Press);
//                     }
// The member lists are written once: the macros turn each name into its string.
#include <string_view>
#include <type_traits>

#include "core/runtime/EnumTable.h"

namespace kx {

template <class T>
class TypeBuilder;
template <class T>
class RecordBuilder;
class Component;

namespace detail {
template <class B>
using SelfOf = typename std::remove_cvref_t<B>::Self;
}  // namespace detail

}  // namespace kx

// The declaring macros leave the class in `public:`.
#define KX_DESCRIBED_(T, Base)                                       \
public:                                                              \
    using Self [[maybe_unused]] = T;                                 \
    using DescribedBase [[maybe_unused]] = Base;                     \
    static constexpr std::string_view DescribedName() { return #T; }

#define KX_COMPONENT(T, Base) \
    KX_DESCRIBED_(T, Base)    \
    static void Describe(::kx::TypeBuilder<T>& type);

/// The same with the description written in place: KX_COMPONENT_INLINE(Probe, Component) { ... }
/// (for small types and the ones tests declare inside a function).
#define KX_COMPONENT_INLINE(T, Base) \
    KX_DESCRIBED_(T, Base)           \
    static void Describe([[maybe_unused]] ::kx::TypeBuilder<T>& type)

#define KX_TYPE(T)         \
    KX_DESCRIBED_(T, void) \
    static void Describe(::kx::TypeBuilder<T>& type);

#define KX_TYPE_INLINE(T)  \
    KX_DESCRIBED_(T, void) \
    static void Describe([[maybe_unused]] ::kx::TypeBuilder<T>& type)

#define KX_RECORD(T)                                                 \
public:                                                              \
    using Self = T;                                                  \
    static constexpr std::string_view DescribedName() { return #T; } \
    static void Describe(::kx::RecordBuilder<T>& record);

/// For a struct of a library below the runtime: declare beside its first user, at namespace
/// scope, and define `void DescribeRecord(RecordBuilder<T>& record)` in a .cpp.
#define KX_EXTERNAL_RECORD(T)                            \
    void DescribeRecord(::kx::RecordBuilder<T>& record); \
    constexpr std::string_view RecordNameOf(T*) { return #T; }

// --- member lists -----------------------------------------------------------------------------

#define KX_PARENS_ ()
#define KX_EXPAND_(...) KX_EXPAND4_(KX_EXPAND4_(KX_EXPAND4_(KX_EXPAND4_(__VA_ARGS__))))
#define KX_EXPAND4_(...) KX_EXPAND3_(KX_EXPAND3_(KX_EXPAND3_(KX_EXPAND3_(__VA_ARGS__))))
#define KX_EXPAND3_(...) KX_EXPAND2_(KX_EXPAND2_(KX_EXPAND2_(KX_EXPAND2_(__VA_ARGS__))))
#define KX_EXPAND2_(...) KX_EXPAND1_(KX_EXPAND1_(KX_EXPAND1_(KX_EXPAND1_(__VA_ARGS__))))
#define KX_EXPAND1_(...) __VA_ARGS__
#define KX_FOR_EACH_(macro, b, ...) \
    __VA_OPT__(KX_EXPAND_(KX_FOR_EACH_HELPER_(macro, b, __VA_ARGS__)))
#define KX_FOR_EACH_HELPER_(macro, b, a1, ...) \
    macro(b, a1) __VA_OPT__(KX_FOR_EACH_AGAIN_ KX_PARENS_(macro, b, __VA_ARGS__))
#define KX_FOR_EACH_AGAIN_() KX_FOR_EACH_HELPER_

#define KX_FIELD_ONE_(b, m) (b).Field(#m, &::kx::detail::SelfOf<decltype(b)>::m);
#define KX_OPERATION_ONE_(b, m) (b).Operation(#m, &::kx::detail::SelfOf<decltype(b)>::m);
#define KX_STATIC_OPERATION_ONE_(b, m) \
    (b).StaticOperation(#m, &::kx::detail::SelfOf<decltype(b)>::m);
#define KX_EVENT_ONE_(b, m) (b).Event(#m, &::kx::detail::SelfOf<decltype(b)>::m);
#define KX_RPC_ONE_(b, m) (b).Rpc(#m, &::kx::detail::SelfOf<decltype(b)>::m);

/// Fields named as the members are: KX_FIELDS(type, speed, mode, target).
#define KX_FIELDS(b, ...) KX_FOR_EACH_(KX_FIELD_ONE_, b, __VA_ARGS__)
/// Operations named as the member functions are.
#define KX_OPERATIONS(b, ...) KX_FOR_EACH_(KX_OPERATION_ONE_, b, __VA_ARGS__)
/// Class-wide operations: static member functions taking the Game first.
#define KX_STATIC_OPERATIONS(b, ...) KX_FOR_EACH_(KX_STATIC_OPERATION_ONE_, b, __VA_ARGS__)
#define KX_EVENTS(b, ...) KX_FOR_EACH_(KX_EVENT_ONE_, b, __VA_ARGS__)
#define KX_RPCS(b, ...) KX_FOR_EACH_(KX_RPC_ONE_, b, __VA_ARGS__)
