// Statement texts and arithmetic of paged listing. Stateless.
#include "store/paging.h"

#include <limits>

namespace karvelo::store {

// Builds the SQL of a paged listing and the numbers that go with it. Both statements share one
// base query, so the count covers the same rows the pages are cut from. With `filtered`, each
// keyword column adds one placeholder, to be bound before limit and offset; at least one such
// column is then required.
PageStatements page_statements(const PageQuery& query, bool filtered) {
  const std::string table = quoted(query.table);
  std::string base = select_text(query.table, query.columns);
  if (filtered) {
    base.append(" WHERE ");
    for (std::size_t i = 0; i < query.keyword_columns.size(); ++i) {
      base.append(i == 0 ? "" : " OR ")
          .append(table)
          .append(".")
          .append(quoted(query.keyword_columns[i]))
          .append(" LIKE ?");
    }
  }
  PageStatements statements;
  statements.count = "SELECT COUNT(*) AS num_items FROM (" + base + ") AS " + quoted("sub_query");
  statements.page = base + " ORDER BY " + table + "." + quoted(query.order_column) +
                    (query.descending ? " DESC" : " ASC") + " LIMIT ? OFFSET ?";
  return statements;
}

std::uint64_t page_count(std::int64_t rows, std::uint64_t size) {
  if (rows <= 0) return 0;
  auto count = static_cast<std::uint64_t>(rows);
  // The remainder is tested instead of adding size - 1 first, which could overflow: 11 rows of
  // size 5 give 2 + 1 = 3.
  return count / size + (count % size != 0 ? 1 : 0);
}

std::optional<PageWindow> page_window(std::uint64_t page, std::uint64_t size) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (page == 0 || size > kMax) return std::nullopt;
  // Dividing keeps the check itself from overflowing; page 3 of size 5 passes and yields offset
  // 10.
  if (size != 0 && page - 1 > kMax / size) return std::nullopt;
  return PageWindow{static_cast<std::int64_t>(size), static_cast<std::int64_t>((page - 1) * size)};
}

std::pair<std::uint64_t, std::uint64_t> page_and_size(const Params& params) {
  return {params.page.value_or(kDefaultPage), params.size.value_or(kDefaultPageSize)};
}

}  // namespace karvelo::store
