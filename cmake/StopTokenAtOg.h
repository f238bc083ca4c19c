// Included before every C++ source of the Check build (-Og). libstdc++ 12's std::stop_source()
// hands the object it is making to a constructor that never reads it; at -Og that call is not
// inlined, and g++ takes it for a read of uninitialised memory (-Wmaybe-uninitialized) wherever a
// stop_source is made. The warning is silenced for that header only and stays on for the rest.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <stop_token>
#pragma GCC diagnostic pop
