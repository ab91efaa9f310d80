/*
 * Gives the HTTP release call an empty body, so calling it changes nothing.
 */
#include "core/http_client.h"

void AdvHttpRelease() noexcept {}
