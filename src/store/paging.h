// Paged listing: `Params`, the count and page statements over a table's base query, the number
// of pages and the LIMIT/OFFSET window. Stateless; safe from any number of threads.
//
// A keyword is matched with LIKE against each keyword column as "%" + keyword + "%", bound as a
// parameter and not escaped: "%" and "_" inside the keyword act as LIKE wildcards ("50%" finds
// every text holding "50", "a_c" finds "abc"). LIKE ignores case for ASCII letters only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/declared_form.h"
#include "store/pool.h"
#include "store/record.h"
#include "store/record_ops.h"
#include "store/statements.h"
#include "store/store_error.h"

namespace karvelo::store {

// The argument "params" of the list commands; an absent member takes its default.
struct Params {
  std::optional<std::uint64_t> page;   // counted from 1
  std::optional<std::uint64_t> size;   // rows per page
  std::optional<std::string> keyword;  // absent or empty: no filter
};

// Any member may be absent or null; read from an object or from the array [page, size, keyword].
// Page and size take plain decimal digits up to 2^64 - 1.
constexpr auto json_record(json::For<Params>) {
  return json::record("Params", json::optional("page", &Params::page),
                      json::optional("size", &Params::size),
                      json::optional("keyword", &Params::keyword));
}

inline constexpr std::uint64_t kDefaultPage = 1;
inline constexpr std::uint64_t kDefaultPageSize = 5;
inline constexpr std::string_view kZeroPageSize = "page_size should not be zero";
inline constexpr std::string_view kPageOutOfRange = "page or page_size out of range";

template <typename M>
struct Page {
  std::vector<M> rows;
  std::uint64_t num_pages = 0;
};

// Why a page was not answered: a refused window (kind kRefused, its text the command's answer as
// it is), or a store failure (which the command answers with its own fixed text).
template <typename M>
using PageResult = StoreResult<Page<M>>;

// A list command's base query: which columns it selects, which it searches, how it orders.
struct PageQuery {
  std::string_view table;
  std::span<const std::string_view> columns;
  std::span<const std::string_view> keyword_columns;  // none: a keyword is ignored
  std::string_view order_column;
  bool descending = false;
};

struct PageStatements {
  std::string count;  // SELECT COUNT(*) AS num_items FROM (Q without ORDER BY) AS "sub_query"
  std::string page;   // Q LIMIT ? OFFSET ?
};
// The two statements; with `filtered`, Q has "c1 LIKE ? OR c2 LIKE ?" over the keyword columns.
PageStatements page_statements(const PageQuery& query, bool filtered);

// Rows divided by size, rounded up; 0 for no row. Precondition: size > 0.
std::uint64_t page_count(std::int64_t rows, std::uint64_t size);

struct PageWindow {
  std::int64_t limit = 0;
  std::int64_t offset = 0;
};
// LIMIT size OFFSET (page - 1) * size, or none when page is 0 or either value passes 2^63 - 1.
std::optional<PageWindow> page_window(std::uint64_t page, std::uint64_t size);

// Page and size of `params`, defaults applied.
std::pair<std::uint64_t, std::uint64_t> page_and_size(const Params& params);

// Counts the matching rows, then fetches page `page` of `size` rows. Refuses size 0 with
// kZeroPageSize before any statement, and page 0 or a window past the signed 64-bit range with
// kPageOutOfRange after the count; fails with the store error of either statement or of a row
// that does not decode.
template <Entity E>
PageResult<typename E::Model> find_in_page(Pool& pool, const PageQuery& base, std::uint64_t page,
                                           std::uint64_t size, std::string_view keyword) {
  if (size == 0) return StoreError::refused(kZeroPageSize);
  const bool filtered = !keyword.empty() && !base.keyword_columns.empty();
  std::string pattern;
  std::vector<Param> params;
  if (filtered) {
    pattern.append("%").append(keyword).append("%");
    params.assign(base.keyword_columns.size(), std::string_view(pattern));
  }
  const PageStatements statements = page_statements(base, filtered);

  std::int64_t rows = 0;
  auto counted = query(pool, statements.count, params,
                       [&](const Statement& row) { return read_field(row, 0, "num_items", rows); });
  if (!counted) return std::move(counted).error();

  auto window = page_window(page, size);
  if (!window) return StoreError::refused(kPageOutOfRange);
  params.push_back(window->limit);
  params.push_back(window->offset);
  auto models = fetch_all<E>(pool, statements.page, params);
  if (!models) return std::move(models).error();
  return Page<typename E::Model>{std::move(models).value(), page_count(rows, size)};
}

}  // namespace karvelo::store
