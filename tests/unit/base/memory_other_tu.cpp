// Frees memory with plain delete expressions, in a translation unit of its
// own, so the compiler cannot see where the memory came from.
#include <cstddef>
#include <new>

#include "memory_other_tu.h"

namespace tov::test {

void DeleteInt(int* value) { delete value; }

void DeleteIntArray(int* values) { delete[] values; }

void DeleteOverAligned(OverAligned* value) { delete value; }

void OperatorDelete(void* pointer) { ::operator delete(pointer); }

}  // namespace tov::test
