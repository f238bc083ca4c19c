/*
 * Builds the texts of two settings sections and the service-colour preview as plain values, with
 * nothing kept between calls. The preview joins two stored lists: one fixes the sequence of the
 * chips, the other decides which providers get one. The chosen colour style is worked out once and
 * shared by all chips, while the caller passes the colour scheme in separately from the settings
 * input.
 */
#include "app/windows/GeneralSettingsAppearance.h"

namespace brelt::GeneralSettingsAppearance {

Labels labels(ResolvedAppLanguage language) {
  Labels l;
  l.display = text(language, "표시", "Display");
  l.valueBasis = text(language, "수치 기준", "Value Basis");
  l.language = text(language, "언어", "Language");
  l.theme = text(language, "테마", "Theme");
  l.serviceColors = text(language, "서비스 색", "Service Colors");
  l.preview = text(language, "미리 보기", "Preview");
  l.menuBarFooter = text(
      language,
      "5시간 · 주간은 두 기간을 함께(50/93), 간단은 서비스마다 먼저 바닥나는 기간 하나만(50), 5시간만·주간만은 선택한 "
      "기간 하나만 "
      "표시합니다. 트레이에는 게이지 아이콘이 보이고 이 수치는 툴팁에 나오며, 트레이가 없는 데스크톱에서는 화면 오른쪽 "
      "위의 상태 "
      "막대에 표시됩니다. 수치 기준은 트레이 툴팁·상태 막대·펼친 메뉴·데스크톱 위젯에 함께 적용되며, AI별 트레이·상태 "
      "막대 "
      "숨김과 Gemini 모델 그룹 선택은 좌측 AI별 설정에서 조정합니다.",
      "5h · Weekly shows both limits (50/93), Compact shows the one that runs out first for each service (50), and 5h "
      "only or Weekly only shows that one. The tray shows the gauge, with these figures in its tooltip; where the "
      "desktop has no tray, they show in the status strip at the top right. The value basis applies to the tray "
      "tooltip and strip, the menu and the desktop widgets; hiding an AI from the tray and strip and choosing the "
      "Gemini model group are in each AI's settings on the left.");
  l.appearanceFooter = text(
      language,
      "언어는 앱 화면, 알림과 데스크톱 위젯에 바로 적용되고, 입력 칸의 잘라내기·붙여넣기 같은 Qt 기본 메뉴는 영어로 "
      "표시됩니다. 시스템 기본은 시스템 언어가 한국어면 한국어, 그 밖에는 영어로 표시합니다. 테마(시스템 · 라이트 · "
      "다크)는 "
      "대시보드·설정 창, 펼친 메뉴와 데스크톱 위젯에 적용되며, 트레이 아이콘과 상태 막대는 가독성을 위해 데스크톱의 "
      "밝은·어두운 "
      "모양을 따릅니다.",
      "The language applies right away to the app, notifications and desktop widgets; Qt's own menus, such as Cut "
      "and Paste in text fields, stay in English. System Default uses Korean when the system language is Korean and "
      "English otherwise. The theme (System · Light · Dark) applies to the dashboard, settings, menu and desktop "
      "widgets; the tray icon and the status strip follow the desktop's light or dark look so they stay legible.");
  return l;
}

// An empty optional compares unequal to the string, so no separate check for a missing value is
// needed. Missing, unknown or differently cased ids such as "Outline" all give the background
// style.
ProviderColorStyle previewStyle(const std::optional<std::string>& snapshotProviderColorStyleID) {
  return snapshotProviderColorStyleID == std::string("outline") ? ProviderColorStyle::outline
                                                                : ProviderColorStyle::background;
}

std::vector<PreviewChip> preview(const Input& input, ColorScheme scheme) {
  const auto inUse = normalizedEnabledProviders(input.enabledProviderIDs);
  const auto style = previewStyle(input.snapshotProviderColorStyleID);
  std::vector<PreviewChip> chips;
  // The walk goes over the order list, not over the set of providers in use, because the chips
  // must follow the person's order. With the order google, openai, anthropic and only openai and
  // google in use, the chips are google, then openai.
  for (auto provider : normalizedOrder(input.providerOrderIDs)) {
    if (inUse.count(provider) == 0) continue;
    PreviewChip chip;
    chip.provider = provider;
    chip.title = shortName(provider);
    // Uses the settings page's corner radius, and hands on the scheme so that the chip is drawn
    // for the theme the caller asked for.
    chip.background = {provider, style, ProviderSectionBackground::kSettingsCornerRadius, scheme};
    chips.push_back(std::move(chip));
  }
  return chips;
}

}  // namespace brelt::GeneralSettingsAppearance
