/* Resource ids shared by the code and the resource scripts: each is named here once. */
#pragma once

/* The user-interface texts, ids 0 to 255 (the text cache's range). */
#define IDS_CONTINUE 1
#define IDS_BACK 2
#define IDS_CLOSE 3
#define IDS_DECLINE 4
#define IDS_ACCEPT 5
#define IDS_INSTALL 6
#define IDS_PLEASE_WAIT 7
#define IDS_FINISH 8
/* The pages' body texts, in the order of the pages. */
#define IDS_TEXT_ABOUT 16
#define IDS_TEXT_LICENCE 17
#define IDS_TEXT_READY 18
#define IDS_TEXT_INSTALLING 19
#define IDS_TEXT_FINISHED 20
#define IDS_TEXT_FAILED_ACCESS 21
#define IDS_TEXT_FAILED_SPACE 22
#define IDS_TEXT_FAILED_PACKAGE 23
#define IDS_SCREENSAVER_LINK_NAME 32
#define IDS_SCREENSAVER_LINK_TEXT 33
#define IDS_CONFIGURATION_LINK_NAME 34
#define IDS_CONFIGURATION_LINK_TEXT 35
#define IDS_UNINSTALLER_LINK_NAME 36
#define IDS_UNINSTALLER_LINK_TEXT 37
/* The pages' headings, in the order of the pages; the failure pages share the last. */
#define IDS_TITLE_ABOUT 48
#define IDS_TITLE_LICENCE 49
#define IDS_TITLE_READY 50
#define IDS_TITLE_INSTALLING 51
#define IDS_TITLE_FINISHED 52
#define IDS_TITLE_FAILED 53

/* The buttons' default action, as screen readers and automation tools read it. */
#define IDS_PRESS 64
/* Said in message boxes: another installation runs; the switches and exit codes;
   an argument not understood; no log could be made. */
#define IDS_ANOTHER_INSTALLATION 70
#define IDS_HELP 71
#define IDS_NOT_UNDERSTOOD 72
#define IDS_NO_LOG 73

#define HEADER_BITMAP_ID 101
#define PAGE_BITMAP_ID 102
#define ICON_GROUP_NAME "A"
// The uninstall entry's Contact, a setting of the build; outside the ids of the user-interface texts.
#define PRODUCT_CONTACT_ID 256
