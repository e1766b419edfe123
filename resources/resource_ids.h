/* Resource ids shared by the code and the resource script. */
#pragma once
#define HEADER_BITMAP_ID 101
#define PAGE_BITMAP_ID 102
#define ICON_GROUP_NAME "A"
