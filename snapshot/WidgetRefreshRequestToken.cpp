/*
 * Maps the token to and from a JSON object with three required members. Both directions name the
 * same keys, so a key renamed in one must be renamed in the other.
 */
#include "snapshot/WidgetRefreshRequestToken.h"

namespace brelt {

WidgetRefreshRequestToken WidgetRefreshRequestToken::decodeJson(const json::ObjectReader& r) {
  WidgetRefreshRequestToken token;
  token.schemaVersion = r.required<std::int64_t>("schemaVersion");
  token.nonce = r.required<std::string>("nonce");
  token.issuedAt = r.required<Date>("issuedAt");
  return token;
}

void WidgetRefreshRequestToken::encodeJson(json::ObjectWriter& w) const {
  w.required("schemaVersion", schemaVersion);
  w.required("nonce", nonce);
  w.required("issuedAt", issuedAt);
}

}  // namespace brelt
