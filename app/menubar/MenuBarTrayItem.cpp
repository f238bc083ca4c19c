#include "app/menubar/MenuBarTrayItem.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace brelt::MenuBarTrayItem {

namespace {

double relativeLuminance(const RGBColor& c) {
  const auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * linear(c.red) + 0.7152 * linear(c.green) + 0.0722 * linear(c.blue);
}

double contrastRatio(const RGBColor& a, const RGBColor& b) {
  const double la = relativeLuminance(a);
  const double lb = relativeLuminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace

IconPlan iconPlan(int pixelSize, bool darkPanel, bool showsWarning) {
  const double size = std::max(pixelSize, 1);
  IconPlan plan;
  plan.size = size;
  if (showsWarning) {
    // The label's 13-point triangle in its 16-point box, grown with the box. On a light panel the
    // orange triangle stands out from the panel only faintly (about 2.6 : 1), so its mark is drawn
    // in the panel's text colour rather than cut out to the panel.
    plan.warning = MenuBarLabelImage::WarningSymbol{
        size / 2,
        size / 2,
        size * 13.0 / 16.0,
        {darkPanel ? RGBColor{1.0, 0.82, 0.25} : RGBColor{0.92, 0.45, 0.05}, 1},
        darkPanel ? std::nullopt : std::optional<MenuBarLabelImage::Color>({RGBColor{0, 0, 0}, 1})};
  } else {
    const RGBColor text = darkPanel ? RGBColor{1, 1, 1} : RGBColor{0, 0, 0};
    plan.gauge = MenuBarLabelImage::gaugeGlyph(darkPanel, text, 0, 0, size);
    // A tray is never told its panel's colour, and the desktop's light or dark setting is the
    // windows', not the panel's (GNOME's top bar is dark in either; waybar's is whatever its style
    // says). A provider dot that would vanish on a panel of the other state (ChatGPT's, in the text
    // colour) is ringed in the colour of the panel it was drawn for: unseen there, and an outline
    // on the other.
    auto& discs = plan.gauge->discs;
    const RGBColor otherPanel = panelBackground(!darkPanel);
    for (std::size_t i = 1; i < discs.size(); ++i) {  // the hub sits on the needle, which shows on both
      const MenuBarLabelImage::DiscItem dot = discs[i];
      if (contrastRatio(dot.color.rgb, otherPanel) >= 3) continue;
      MenuBarLabelImage::DiscItem ring = dot;
      ring.radius += 0.8 * size / 16.0;  // inside the slot: the dots sit 0.85 of a sixteenth above its edge
      ring.color = {panelBackground(darkPanel), 1};
      discs.insert(discs.begin() + std::ptrdiff_t(i), ring);
      ++i;
    }
  }
  return plan;
}

RGBColor panelBackground(bool darkPanel) { return darkPanel ? RGBColor{0.17, 0.17, 0.18} : RGBColor{0.94, 0.94, 0.95}; }

ToolTip toolTip(const std::vector<std::string>& descriptions) {
  ToolTip out{"Brelt", {}};
  for (const std::string& line : descriptions) {
    if (!out.description.empty()) out.description += '\n';
    out.description += line;
  }
  return out;
}

std::vector<MenuItem> menuItems(ResolvedAppLanguage language) {
  return {
      {Command::refreshAll, text(language, "전체 새로고침", "Refresh All"), false},
      {Command::dashboard, text(language, "대시보드", "Dashboard"), true},
      {Command::settings, text(language, "설정", "Settings"), false},
      {Command::quit, text(language, "종료", "Quit"), true},
  };
}

}  // namespace brelt::MenuBarTrayItem
