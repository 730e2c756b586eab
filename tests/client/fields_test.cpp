// The field tables' listing rows are checked when the program is compiled: a
// gap, a repeat or a row past the end would drop fields from `inspect`.

#include "client/fields.h"

namespace tarn::client {

struct Listed {
  std::string_view A, B, C;
};

template <int RowA, int RowB, int RowC>
struct Rows {};

template <int RowA, int RowB, int RowC>
struct Described<Rows<RowA, RowB, RowC>> {
  static constexpr Field<Listed> fields[] = {
      {"a", &Listed::A, Omit::Never, "A", RowA},
      {"b", &Listed::B, Omit::Never, "B", RowB},
      {"c", &Listed::C, Omit::Never, "C", RowC},
  };
};

namespace {

static_assert(rowsAreComplete<Rows<1, 2, 3>>());
static_assert(rowsAreComplete<Rows<3, 1, 2>>());
static_assert(rowsAreComplete<Rows<1, 0, 2>>());
static_assert(rowsAreComplete<Rows<0, 0, 0>>());
static_assert(!rowsAreComplete<Rows<1, 3, 4>>());  // no row 2
static_assert(!rowsAreComplete<Rows<1, 1, 2>>());
static_assert(!rowsAreComplete<Rows<2, 3, 0>>());

}  // namespace
}  // namespace tarn::client
