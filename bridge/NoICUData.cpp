// The static Tessgate leaves out ICU's data library (about 30 MB of locales, collation and
// converters). What it asks of ICU, UTF-8 conversion, root-locale case mapping and NFC, is compiled
// into ICU's common library and needs none of it. ICU looks its packaged data up under the name
// below; zeros are not an ICU data header, so ICU finds no packaged data, and a call that would
// need some fails with an ICU error code instead.
#include <unicode/utypes.h>

extern "C" {
struct NoICUData {
  alignas(16) unsigned char bytes[64];
};
extern const NoICUData U_ICUDATA_ENTRY_POINT;
const NoICUData U_ICUDATA_ENTRY_POINT = {};
}
