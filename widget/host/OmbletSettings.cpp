/*
 * Converts the widget's settings to and from a small JSON object with the keys "family", "x" and
 * "y", and builds the context menu's entries. Loading starts from unset settings and fills in what
 * it can read, so a failure at one step leaves the rest at that state. Saving writes the family by
 * the name widgetFamilyName gives it, and loading maps it back with widgetFamilyFromName, so the
 * two spellings have to agree.
 */
#include "widget/host/OmbletSettings.h"

#include <climits>

#include "base/Json.h"
#include "base/Text.h"

namespace brelt {

namespace {

constexpr std::int64_t kSettingsFileLimit = 64 * 1024;

std::optional<int> intField(const json::Value& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number_integer()) return std::nullopt;
  const auto value = it->get<std::int64_t>();
  // The number is read as 64 bits and checked before it is narrowed: 2147483648 counts as an
  // absent field instead of wrapping to a negative coordinate.
  if (value < INT_MIN || value > INT_MAX) return std::nullopt;
  return static_cast<int>(value);
}

}  // namespace

std::string widgetFamilyName(WidgetFamily family) {
  switch (family) {
    case WidgetFamily::small:
      return "small";
    case WidgetFamily::medium:
      return "medium";
    case WidgetFamily::large:
      return "large";
    case WidgetFamily::extraLarge:
      return "extra-large";
  }
  // Reached only by a value outside the enumerators. With no default case, a compiler can still
  // warn when a new family is not handled here.
  return "large";
}

std::optional<Path> OmbletSettings::defaultFile(const FileManager& fileManager) {
  auto base = fileManager.applicationSupportDirectory();
  if (!base) return std::nullopt;
  return *base / "Omblet" / "settings.json";
}

OmbletSettings OmbletSettings::load(const Path& file) {
  OmbletSettings settings;
  auto bytes = AtomicFileIO::readBoundedData(file, kSettingsFileLimit, true);
  if (!bytes) return settings;
  auto document = json::parse(*bytes);
  if (!document || !document->is_object()) return settings;
  if (auto it = document->find("family"); it != document->end() && it->is_string()) {
    settings.family = widgetFamilyFromName(it->get<std::string>());
  }
  auto x = intField(*document, "x");
  auto y = intField(*document, "y");
  // A place needs both coordinates: a file with only "x" leaves the position unset.
  if (x && y) settings.position = std::make_pair(*x, *y);
  return settings;
}

Result<Ok, AtomicFileIOError> OmbletSettings::save(const Path& file) const {
  // Built from an empty object, so an unset field leaves no key behind, and keys in the old file
  // that are not written here do not survive a save.
  json::Value document = json::Value::object();
  if (family) document["family"] = widgetFamilyName(*family);
  if (position) {
    document["x"] = position->first;
    document["y"] = position->second;
  }
  // The folder comes first; if it cannot be made, its error is returned and the file is not
  // touched.
  auto folder = AtomicFileIO::ensureDirectoryExists(file.parent_path(), 0700);
  if (!folder) return folder.error();
  return AtomicFileIO::writeAtomically(document.dump(2) + "\n", file, 0600, 0700);
}

std::vector<OmbletMenuItem> ombletMenu(WidgetFamily current, ResolvedAppLanguage language) {
  struct Entry {
    WidgetFamily family;
    const char* ko;
    const char* en;
  };
  static constexpr Entry kFamilies[] = {{WidgetFamily::small, "소형", "Small"},
                                        {WidgetFamily::medium, "중형", "Medium"},
                                        {WidgetFamily::large, "대형", "Large"},
                                        {WidgetFamily::extraLarge, "초대형", "Extra Large"}};
  std::vector<OmbletMenuItem> items;
  for (const auto& entry : kFamilies) {
    items.push_back(
        {OmbletMenuItem::Kind::family, entry.family, text(language, entry.ko, entry.en), entry.family == current});
  }
  items.push_back({OmbletMenuItem::Kind::close, std::nullopt, text(language, "위젯 닫기", "Close Widget"), false});
  return items;
}

}  // namespace brelt
