#include "general/http_client.h"

void AdvHttpRelease() noexcept {}
