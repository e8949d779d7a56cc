// Helpers of memory_test.cpp that free memory in another translation unit.
#pragma once

namespace tov::test {

/// A type that needs the aligned forms of new and delete.
struct alignas(64) OverAligned {
  char bytes[64];
};

/// `delete value;`
void DeleteInt(int* value);
/// `delete[] values;`
void DeleteIntArray(int* values);
/// `delete value;` (the aligned, sized form)
void DeleteOverAligned(OverAligned* value);
/// `::operator delete(pointer);`
void OperatorDelete(void* pointer);

}  // namespace tov::test
