/* Resource ids shared by the code and the resource script. */
#pragma once
#define HEADER_BITMAP_ID 101
#define PAGE_BITMAP_ID 102
#define ICON_GROUP_NAME "A"
// The uninstall entry's Contact, a setting of the build; outside the ids of the user-interface texts.
#define PRODUCT_CONTACT_ID 256
