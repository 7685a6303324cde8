#pragma once
// Contracts checked in debug and sanitizer builds: ZELMORA_EXPECT(condition) aborts with the
// condition's text, file and line when the condition is false; in a release build it evaluates
// nothing. Use it for what the code relies on and cannot go wrong without a fault in the program.

#if !defined(NDEBUG) || defined(ZELMORA_CHECK_CONTRACTS)
#define ZELMORA_CONTRACTS_CHECKED 1
#define ZELMORA_EXPECT(condition)                                                                  \
    ((condition) ? static_cast<void>(0) : ::ContractFailed(#condition, __FILE__, __LINE__))
#else
#define ZELMORA_CONTRACTS_CHECKED 0
#define ZELMORA_EXPECT(condition) static_cast<void>(0)
#endif

// Reports the broken contract on stderr and aborts.
[[noreturn]] void ContractFailed(const char* condition, const char* file, int line);
