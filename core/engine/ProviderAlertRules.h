#pragma once

#include <cstddef>
#include <functional>

#include "base/Hasher.h"
#include "base/Json.h"
#include "snapshot/AIProvider.h"

namespace brelt {

/// One alert rule per provider. The under-use and over-use settings are this set over their own
/// rule type; by default every rule is the rule's default (every alert off).
/// JSON: the objects `openai`, `anthropic` and `google`, all three required.
template <class Rule>
struct ProviderAlertRules {
  Rule openai;
  Rule anthropic;
  Rule google;

  [[nodiscard]] Rule& operator[](AIProvider provider) { return ruleOf(*this, provider); }
  [[nodiscard]] const Rule& operator[](AIProvider provider) const { return ruleOf(*this, provider); }

  /// True when at least one provider's rule is enabled.
  [[nodiscard]] bool isAnyEnabled() const { return openai.enabled || anthropic.enabled || google.enabled; }

  static ProviderAlertRules decodeJson(const json::ObjectReader& r) {
    return {r.required<Rule>("openai"), r.required<Rule>("anthropic"), r.required<Rule>("google")};
  }
  void encodeJson(json::ObjectWriter& w) const {
    w.required("openai", openai);
    w.required("anthropic", anthropic);
    w.required("google", google);
  }
  friend bool operator==(const ProviderAlertRules&, const ProviderAlertRules&) = default;
  [[nodiscard]] std::size_t hashValue() const {
    Hasher h;
    h.combine(openai.hashValue());
    h.combine(anthropic.hashValue());
    h.combine(google.hashValue());
    return h.finalize();
  }

 private:
  template <class Self>
  static auto& ruleOf(Self& self, AIProvider provider) {
    switch (provider) {
      case AIProvider::openai:
        return self.openai;
      case AIProvider::anthropic:
        return self.anthropic;
      case AIProvider::google:
        return self.google;
    }
    return self.openai;  // not reached: every case returns
  }
};

}  // namespace brelt

template <class Rule>
struct std::hash<brelt::ProviderAlertRules<Rule>> {
  std::size_t operator()(const brelt::ProviderAlertRules<Rule>& v) const { return v.hashValue(); }
};
