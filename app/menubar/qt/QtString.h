#pragma once

#include <QString>
#include <string>

namespace brelt {

/// A UTF-8 text of the view-models as Qt's.
[[nodiscard]] inline QString qs(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

}  // namespace brelt
