#include "app/menubar/PopoverDisplayMenu.h"

#include "snapshot/AIProvider.h"

namespace brelt {

PopoverDisplayMenu PopoverDisplayMenu::make(const Input& input, ResolvedAppLanguage language) {
  PopoverDisplayMenu out;
  const MenuBarDisplayMode mode = input.displayMode.resolved();
  out.symbolName = std::string(brelt::symbolName(mode));
  const UsageValueBasis shownBasis = usageValueBasisFromSavedValue(input.shownValueBasisID);
  out.help = text(language, "트레이 · 상태 막대: ", "Tray and strip: ") + title(mode, language) + " · " +
             title(shownBasis, language);

  out.displayMode = menuBarDisplayModePicker(language, input.displayMode);
  out.displayMode.label = text(language, "트레이 · 상태 막대 수치", "Tray and Strip Figures");
  out.valueBasis = valueBasisPicker(language, input.storedValueBasisID);
  out.theme = appAppearancePicker(language, input.theme);
  out.theme.style = PickerStyle::menu;  // listed inline in the menu like the others
  if (normalizedEnabledProviders(input.enabledProviderIDs).contains(AIProvider::google)) {
    out.geminiGroup = antigravityGroupsPicker(language, input.antigravityDisplayGroupsID);
  }
  // Inside the menu the choices carry no tooltips of their own; the button's tooltip speaks.
  out.displayMode.help.clear();
  out.valueBasis.help.clear();
  out.theme.help.clear();
  if (out.geminiGroup) out.geminiGroup->help.clear();
  return out;
}

}  // namespace brelt
