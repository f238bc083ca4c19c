#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/AppLanguage.h"
#include "base/Date.h"
#include "base/TimeZone.h"
#include "snapshot/DisplayWindowSnapshot.h"
#include "snapshot/ProviderSnapshotSection.h"
#include "snapshot/UsageObservation.h"

namespace brelt {

/// The last group of a provider page: the latest saved reading of every limit window of the AI's
/// active profile, with a delay line and a remove button per row. Plain values; the Qt widget draws.
namespace SavedReadingsSection {

struct Input {
  AIProvider provider = AIProvider::openai;
  ResolvedAppLanguage language = ResolvedAppLanguage::ko;
  /// The controller's `observationsByProvider` entry of the provider, in its order.
  std::vector<UsageObservation> observations;
  /// The first section of the published snapshot for the provider, if any.
  std::optional<ProviderSnapshotSection> snapshotSection;
  /// The stored `antigravityDisplayGroupsID`.
  std::optional<std::string> antigravityDisplayGroupsID;
  Date now{};
  TimeZone timeZone = TimeZone::utc();
};

struct Actions {
  /// (observation id): removes the stored reading, ignoring a failed write, asks for a widget
  /// reload when the content changed, and republishes.
  std::function<void(const std::string&)> deleteObservation;
};

struct Row {
  std::string id;
  UsageScope scope = UsageScope::chat;
  /// bucket caption + " · " + window label
  std::string title;
  bool isHidden = false;
  /// "Previous: 50% (Checked 14:05)"; absent without a previous numeric reading.
  std::optional<std::string> previousLine;
  /// What the summary badge shows.
  DisplayWindowSnapshot window;
  friend bool operator==(const Row&, const Row&) = default;
};

struct Model {
  /// "Latest saved limit readings (N)" / "저장된 최신 한도 관측 (N건)", for the page's group box.
  std::string groupTitle;
  /// Set only when there is no row.
  std::optional<std::string> emptyText;
  /// "Delayed · …"; only with rows, a delayed section and a latest observation date.
  std::optional<std::string> delayLine;
  std::string hiddenTag;
  std::vector<Row> rows;
  friend bool operator==(const Model&, const Model&) = default;
};

[[nodiscard]] std::string groupTitle(std::size_t count, ResolvedAppLanguage language);
/// The name people read for a reading's limit, as the limit's row in the menu bar names it, in
/// `language`: the Google model group or bucket caption, the Claude plan, Codex, or the AI's name
/// with the bucket's label (its id when it has none).
[[nodiscard]] std::string bucketCaption(const UsageObservation& observation, ResolvedAppLanguage language);
[[nodiscard]] Model model(const Input& input);

void remove(const Input& input, const Actions& actions, std::size_t index);

}  // namespace SavedReadingsSection
}  // namespace brelt
