/*
 * Defines the single link ring and backlog flag that the program shares.
 */
#include "text/text_links.h"

TipLinkRing g_tipLinks;
u32 g_backlogOpen = 0;
