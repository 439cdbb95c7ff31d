#pragma once

// Filter texts: "IDGRUPO = 2 AND DESCRICAO = 'PIZ*'".

#include <functional>
#include <string_view>

namespace platform::dataset {

class Dataset;

//! Compiles a filter text into a predicate over the dataset's fields: comparisons
//! "FIELD op literal" (or "FIELD IS [NOT] NULL") joined by AND; op is one of = <> != < > <= >=;
//! a literal is 'text' ('' for a quote; a trailing * matches a prefix with = and <>), a
//! number, TRUE, FALSE or NULL. A null field satisfies only "= NULL" and "IS NULL". Field
//! names are looked up when the predicate runs. Throws dataset::Error for text it cannot read;
//! an empty text gives an empty function (no filter).
std::function<bool(Dataset&)> compileFilter(std::string_view filter);

}  // namespace platform::dataset
