/*
 * Turns a profile's stored readings into the text and flags a page draws, and sends a row's
 * removal back by position. The model gives one row per observation in input order, so a row's
 * index is also the index that removal expects. Both calls therefore need the same observation
 * list; one that was reordered in between would select a different reading. Nothing is kept
 * between calls, and the current time and zone come from the input.
 */
#include "app/windows/SavedReadingsSection.h"

#include "base/NumberFormat.h"
#include "base/UsageTimeFormatter.h"
#include "core/engine/SnapshotBuilder.h"
#include "snapshot/AntigravityModelGroup.h"
#include "snapshot/UsageBucketOrder.h"

namespace brelt::SavedReadingsSection {

std::string groupTitle(std::size_t count, ResolvedAppLanguage language) {
  const std::string n = formatInteger(static_cast<std::int64_t>(count));
  return language == ResolvedAppLanguage::en ? "Latest saved limit readings (" + n + ")"
                                             : "저장된 최신 한도 관측 (" + n + "건)";
}

std::string bucketCaption(const UsageObservation& observation, ResolvedAppLanguage language) {
  const std::string& id = observation.bucketId;
  // Falls back to the id for the Google and Claude captions; the OpenAI branch tests the optional
  // label itself, because there a missing label leads to fixed names.
  const std::string label = observation.bucketLabel.value_or(id);
  switch (observation.provider) {
    case AIProvider::google:
      // The model group is tried before the single bucket caption, so an id known to both gets the
      // group's name.
      if (auto group = UsageBucketOrder::googleModelGroupLabel(id, language)) return *group;
      if (auto caption = UsageBucketOrder::googleBucketCaption(id, language)) return *caption;
      if (id == "antigravity-default") return text(language, "Antigravity 코딩", "Antigravity coding");
      return "Antigravity (" + label + ")";
    case AIProvider::anthropic:
      if (id == "plan-all-models")
        return text(language, "Claude 채팅 + Claude Code 공유", "Claude chat + Claude Code shared");
      return "Claude (" + label + ")";
    case AIProvider::openai:
      // Here a stored label wins over the known ids, the reverse of the Claude branch: "codex"
      // labelled "Team" reads "Team", and without a label it reads "Codex".
      if (observation.bucketLabel) return *observation.bucketLabel;
      if (id == "codex") return "Codex";
      if (id == "shared-default") return text(language, "ChatGPT + Codex 공유", "ChatGPT + Codex shared");
      return "Codex (" + id + ")";
  }
  // Reached only for a provider value outside the cases above.
  return label;
}

namespace {

/// The previous value as a whole number; a value that is not finite or does not fit shows as "–".
std::string previousValueText(double value) {
  const auto rounded = roundedToInt64(value);
  return rounded ? formatInteger(*rounded) : std::string("–");
}

}  // namespace

Model model(const Input& input) {
  const auto language = input.language;
  Model m;
  m.groupTitle = groupTitle(input.observations.size(), language);
  m.hiddenTag = text(language, "표시 제외", "Hidden");
  if (input.observations.empty()) {
    m.emptyText =
        text(language, "아직 수신된 한도가 없습니다. 위 단계에 따라 계정 OAuth 연결 및 자동 조회를 완료해 주세요.",
             "No limits received yet. Finish the account OAuth connection and automatic checks above.");
    // Leaving here keeps the delay line unset even when the section is delayed, so the empty text
    // stands alone.
    return m;
  }
  if (input.snapshotSection && input.snapshotSection->isRefreshDelayed()) {
    if (auto latest = input.snapshotSection->latestObservationDate()) {
      m.delayLine = text(language, "조회 지연 · ", "Delayed · ") +
                    UsageTimeFormatter::formatObservedAt(*latest, input.now, input.timeZone, language);
    }
  }
  const auto groups = menuBarAntigravityGroupsFromSavedValue(input.antigravityDisplayGroupsID);
  for (const auto& o : input.observations) {
    Row row;
    row.id = o.id();
    row.scope = o.scope;
    row.window = SnapshotBuilder::displayWindow(o, language);
    row.title = bucketCaption(o, language) + " · " + row.window.windowLabel;
    // The saved group choice affects Google readings only. A hidden reading still gets its row,
    // merely flagged, which keeps rows and observations aligned.
    row.isHidden = o.provider == AIProvider::google && !includes(groups, o.bucketId);
    if (o.previousNumericObservation) {
      const auto& previous = *o.previousNumericObservation;
      row.previousLine =
          text(language, "이전 수치: ", "Previous: ") + previousValueText(previous.remaining.value) + "% (" +
          UsageTimeFormatter::formatObservedAt(previous.observedAt, input.now, input.timeZone, language) + ")";
    }
    m.rows.push_back(std::move(row));
  }
  return m;
}

void remove(const Input& input, const Actions& actions, std::size_t index) {
  // A stale index or an unset callback makes this a no-op.
  if (index >= input.observations.size() || !actions.deleteObservation) return;
  actions.deleteObservation(input.observations[index].id());
}

}  // namespace brelt::SavedReadingsSection
