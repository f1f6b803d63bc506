#pragma once
// The kit is compiled into each program with that program's profile: one compile
// definition, HU_SKINKIT_PROFILE_<NAME>, set by hu_link_skinkit(). The profile fixes the
// descriptor's capacities, the default image root and face, and the few drawing switches
// in which the programs' revisions of the kit differ.
#include "ce/types.h"

#if defined(HU_SKINKIT_PROFILE_BLUETOOTH)
#define SKINKIT_MAX_BUTTONS 50
#define SKINKIT_MAX_TEXTS 30
#define SKINKIT_CAPTION_CHARS 30
#define SKINKIT_DEFAULT_FACE u"Tahoma"
#define SKINKIT_IMAGE_ROOT u"\\ZAL\\System\\IMG_0\\%s"
#define SKINKIT_LOAD_ERROR_LINE u"[Bluetooth --   CMyImgList::LoadImages] Error FileName = %s\n"
#define SKINKIT_CAPTION_DIRECT 1
#define SKINKIT_REDRAW_LOCK_ONLY 1
#define SKINKIT_LIST_DRAWS_SCROLLBAR 1
#elif defined(HU_SKINKIT_PROFILE_UPDATER)
#define SKINKIT_MAX_BUTTONS 80
#define SKINKIT_MAX_TEXTS 20
#define SKINKIT_CAPTION_CHARS 40
#define SKINKIT_DEFAULT_FACE u"tahoma"
#define SKINKIT_IMAGE_ROOT u"\\SDMMC Card\\RareziVed\\APP\\System\\IMG_0\\Update\\%s"
#define SKINKIT_LOAD_ERROR_LINE nullptr
#define SKINKIT_CAPTION_DIRECT 1
#define SKINKIT_REDRAW_LOCK_ONLY 0
#define SKINKIT_LIST_DRAWS_SCROLLBAR 1
#elif defined(HU_SKINKIT_PROFILE_RADIO)
#define SKINKIT_MAX_BUTTONS 50
#define SKINKIT_MAX_TEXTS 50
#define SKINKIT_CAPTION_CHARS 50
#define SKINKIT_DEFAULT_FACE u"Tahoma"
#define SKINKIT_IMAGE_ROOT u"\\ZAL\\System\\img_0\\radio\\%s"
#define SKINKIT_LOAD_ERROR_LINE nullptr
#define SKINKIT_CAPTION_DIRECT 0
#define SKINKIT_REDRAW_LOCK_ONLY 0
#define SKINKIT_LIST_DRAWS_SCROLLBAR 0
#else  // the media player's revision, also the default
#define HU_SKINKIT_PROFILE_MEDIA 1
#define SKINKIT_MAX_BUTTONS 50
#define SKINKIT_MAX_TEXTS 50
#define SKINKIT_CAPTION_CHARS 50
#define SKINKIT_DEFAULT_FACE u"Tahoma"
#define SKINKIT_IMAGE_ROOT u"\\ZAL\\System\\IMG_0\\%s"
#define SKINKIT_LOAD_ERROR_LINE u"[CMyImgList::LoadImages] Error FileName = %s\n"
#define SKINKIT_CAPTION_DIRECT 0
#define SKINKIT_REDRAW_LOCK_ONLY 0
#define SKINKIT_LIST_DRAWS_SCROLLBAR 0
#endif

// Common to every revision.
#define SKINKIT_MAX_IMAGES 40
#define SKINKIT_MAX_NAV 80
#define SKINKIT_BUTTON_STATES 3
#define SKINKIT_BUTTON_SUBSTATES 6
#define SKINKIT_ROW_STATES 5
#define SKINKIT_FACE_CHARS 128
#define SKINKIT_SCREEN_CX 800
#define SKINKIT_SCREEN_CY 480
