// Fixed-extent, 1-based arrays of the model state.
//
// Every array of the model is allocated once, at full extent, when the state is
// created, and is never resized.  Access is 1-based so that code reads like the
// formulas it implements: column(i) is grid point i, matrix(k, l) is row k of
// rational term l.  Two-dimensional arrays are stored column by column, so the
// entries of one term for consecutive depth points are adjacent in memory.
#pragma once

#include <algorithm>
#include <cassert>
#include <vector>

#ifdef PEMARCH_BOUNDS_CHECK
#include <string>
#include <string_view>
namespace pemarch {
[[noreturn]] void internal_error(std::string_view what);  // io/run_end.h
}
#define PEMARCH_INDEX_CHECK(ok, what, index, extent)                                    \
  do {                                                                                  \
    if (!(ok))                                                                          \
      ::pemarch::internal_error("index " + std::to_string(index) + " outside 1.." +     \
                                std::to_string(extent) + " of " + std::string(what));   \
  } while (0)
#else
#define PEMARCH_INDEX_CHECK(ok, what, index, extent) ((void)0)
#endif

namespace pemarch {

// A one-dimensional array with entries 1..extent, zero at creation.
template <class T>
class Column {
 public:
  explicit Column(int extent) : data_(static_cast<std::size_t>(extent), T{}) {}

  T& operator()(int i) {
    PEMARCH_INDEX_CHECK(i >= 1 && i <= extent(), "column", i, extent());
    return data_[static_cast<std::size_t>(i - 1)];
  }
  const T& operator()(int i) const {
    PEMARCH_INDEX_CHECK(i >= 1 && i <= extent(), "column", i, extent());
    return data_[static_cast<std::size_t>(i - 1)];
  }

  int extent() const { return static_cast<int>(data_.size()); }
  // Entry 1 is at data()[0].
  T* data() { return data_.data(); }
  const T* data() const { return data_.data(); }

  // Full-extent copy without reallocation (both sides have the same extent).
  void copy_from(const Column& other) {
    assert(other.extent() == extent());
    std::copy(other.data_.begin(), other.data_.end(), data_.begin());
  }
  void fill(const T& value) { std::fill(data_.begin(), data_.end(), value); }

 private:
  std::vector<T> data_;
};

// A two-dimensional array (depth point 1..rows, rational term 1..terms), column by column.
template <class T>
class TermMatrix {
 public:
  TermMatrix(int rows, int terms)
      : rows_(rows),
        terms_(terms),
        data_(static_cast<std::size_t>(rows) * static_cast<std::size_t>(terms), T{}) {}

  T& operator()(int k, int l) {
    PEMARCH_INDEX_CHECK(k >= 1 && k <= rows_, "matrix row", k, rows_);
    PEMARCH_INDEX_CHECK(l >= 1 && l <= terms_, "matrix term", l, terms_);
    return data_[offset(k, l)];
  }
  const T& operator()(int k, int l) const {
    PEMARCH_INDEX_CHECK(k >= 1 && k <= rows_, "matrix row", k, rows_);
    PEMARCH_INDEX_CHECK(l >= 1 && l <= terms_, "matrix term", l, terms_);
    return data_[offset(k, l)];
  }

  int rows() const { return rows_; }
  int terms() const { return terms_; }
  // Entry (1, l): the column of term l, rows contiguous.
  T* column(int l) {
    PEMARCH_INDEX_CHECK(l >= 1 && l <= terms_, "matrix term", l, terms_);
    return data_.data() + offset(1, l);
  }
  const T* column(int l) const {
    PEMARCH_INDEX_CHECK(l >= 1 && l <= terms_, "matrix term", l, terms_);
    return data_.data() + offset(1, l);
  }

  void copy_from(const TermMatrix& other) {
    assert(other.rows_ == rows_ && other.terms_ == terms_);
    std::copy(other.data_.begin(), other.data_.end(), data_.begin());
  }

 private:
  std::size_t offset(int k, int l) const {
    return static_cast<std::size_t>(l - 1) * static_cast<std::size_t>(rows_) +
           static_cast<std::size_t>(k - 1);
  }

  int rows_;
  int terms_;
  std::vector<T> data_;
};

}  // namespace pemarch
