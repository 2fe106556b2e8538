// One fault harness for a plug-in's platform call table (the reader's and
// the writer's alike): every slot wrapped by a hook that counts its calls,
// fails from its Nth call on (once, a number of times or for ever, leaving
// an error of the test's choosing) and moves a tally of what is live, by
// kind, so that a test can say what an open or an export left behind.
// A slot may add what its platform call needs: a look at every call, a
// failure that does more than return a value, or a stand-in for the real
// call.
#pragma once

#include <windows.h>

#include <string>
#include <type_traits>
#include <vector>

namespace slot_harness {

// What a test sees of one slot, whatever its signature.
struct SlotControl {
    const char* name = "";
    bool fallible = true;   // whether failing it is a fault the plug-in must survive
    int calls = 0;
    int fail_at = 0;        // 1-based; 0 never
    int fail_times = 1;     // calls failing from fail_at on; -1 for ever
    DWORD error = 0;        // left as the last error by a failing call; 0 leaves it

    // Counts the call; true, with the error set, when this one is to fail.
    bool fails()
    {
        const int n = ++calls;
        if (fail_at == 0 || n < fail_at || (fail_times >= 0 && n >= fail_at + fail_times))
            return false;
        if (error != 0)
            SetLastError(error);
        return true;
    }
    // times calls from the nth on fail (-1: every one), leaving error.
    void fail(int nth, int times = 1, DWORD with = 0)
    {
        fail_at = nth;
        fail_times = times;
        error = with;
    }
};

// Live resources, by a kind each test suite numbers for itself (0: none).
constexpr int MAX_KINDS = 16;

// The slots of one table type, in the order they were hooked, and the tally.
template <typename Table> struct Harness {
    static inline Table* table = nullptr;
    static inline Table real = {};      // the calls the table held before the hooks
    static inline std::vector<SlotControl*> slots;
    static inline int live[MAX_KINDS] = {};

    static void reset_counts()
    {
        for (SlotControl* s : slots) {
            s->calls = 0;
            s->fail_at = 0;
            s->fail_times = 1;
            s->error = 0;
        }
    }
    static void reset_live()
    {
        for (int& l : live)
            l = 0;
    }
    // Puts the real calls back.
    static void restore()
    {
        if (table)
            *table = real;
    }
};

// One slot's hook state. After a call that was not failed, the tally of
// kind moves by delta(result, args...) when given, else by change when ok
// says the call succeeded (or always, without ok).
template <typename Table, typename R, typename... A> struct Hooked {
    using Stored = std::conditional_t<std::is_void_v<R>, int, R>;
    SlotControl control;
    Stored failure{};                   // what a failing call returns
    R (*on_failure)(A...) = nullptr;    // or what it does instead
    void (*before)(A...) = nullptr;     // sees every call, failing or not
    R (*instead)(A...) = nullptr;       // stands in for the real call
    bool (*ok)(Stored) = nullptr;
    int (*delta)(Stored, A...) = nullptr;
    int kind = 0;
    int change = 0;

    template <typename F> R call(F original, A... args)
    {
        if (before)
            before(args...);
        if (control.fails()) {
            if (on_failure)
                return on_failure(args...);
            if constexpr (!std::is_void_v<R>)
                return failure;
            else
                return;
        }
        int& tally = Harness<Table>::live[kind];
        if constexpr (std::is_void_v<R>) {
            instead ? instead(args...) : original(args...);
            tally += delta ? delta(0, args...) : change;
        } else {
            R result = instead ? instead(args...) : original(args...);
            tally += delta ? delta(result, args...) : (!ok || ok(result)) ? change : 0;
            return result;
        }
    }
};

// GCC does not tell calling conventions apart when it matches a template,
// so whether a slot is cdecl is said, not deduced.
template <auto Member, bool Cdecl> struct Slot;

template <typename Table, typename R, typename... A, R (WINAPI* Table::*Member)(A...)>
struct Slot<Member, false> {
    static inline R (WINAPI* original)(A...) = nullptr;
    static inline Hooked<Table, R, A...> state;
    static R WINAPI hook(A... args) { return state.call(original, args...); }
    static void install(Table* table)
    {
        original = table->*Member;
        table->*Member = hook;
    }
};

// The C runtime's heap functions.
template <typename Table, typename R, typename... A, R (__cdecl* Table::*Member)(A...)>
struct Slot<Member, true> {
    static inline R (__cdecl* original)(A...) = nullptr;
    static inline Hooked<Table, R, A...> state;
    static R __cdecl hook(A... args) { return state.call(original, args...); }
    static void install(Table* table)
    {
        original = table->*Member;
        table->*Member = hook;
    }
};

template <typename T> struct Identity {
    using type = T;
};

template <typename> struct TableOf;
template <typename Table, typename F> struct TableOf<F Table::*> {
    using type = Table;
};

// Hooks one slot of the table and lists it; returns its state for the
// slot's own additions.
template <auto Member, bool Cdecl, typename Stored>
auto& hook_slot(const char* name, int kind, int change, Stored failure,
                bool (*ok)(typename Identity<Stored>::type), bool fallible)
{
    using Table = typename TableOf<decltype(Member)>::type;
    using S = Slot<Member, Cdecl>;
    S::install(Harness<Table>::table);
    S::state.control.name = name;
    S::state.control.fallible = fallible;
    S::state.kind = kind;
    S::state.change = change;
    S::state.failure = failure;
    S::state.ok = ok;
    Harness<Table>::slots.push_back(&S::state.control);
    return S::state;
}

// The hooks' table from now on: the real calls kept for restore.
template <typename Table> void take_table(Table* table)
{
    Harness<Table>::table = table;
    Harness<Table>::real = *table;
    Harness<Table>::slots.clear();
}

template <typename T> inline bool non_null(T p) { return p != nullptr; }
inline bool handle_ok(HANDLE h) { return h != INVALID_HANDLE_VALUE; }

// What is still live, by kind, in the suite's names; "" when nothing is.
inline std::string leaks(const int* live, const char* const* kind_names, int kinds)
{
    std::string out;
    for (int k = 1; k < kinds; ++k)
        if (live[k] != 0)
            out += std::string(kind_names[k]) + " " + std::to_string(live[k]) + "; ";
    return out;
}

}  // namespace slot_harness
