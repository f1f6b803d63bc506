#include "ClipdeckSkin.h"

#include "ce/storage_path.h"

namespace {

T_SKIN_IMAGE g_ClipdeckSkin[] = {
    {0, 0, 0, u"\\public\\bg_app3.bmp", nullptr},
    {1, 0, 0, u"\\public\\bg_app2_pip.bmp", nullptr},
    {2, 0, 0, u"\\multi\\icon_multi.bmp", nullptr},
    {3, 0, 0, u"\\public\\btn_pip_off_n.bmp", nullptr},
    {4, 0, 0, u"\\public\\btn_pip_off_s.bmp", nullptr},
    {5, 0, 0, u"\\public\\btn_pip_on_n.bmp", nullptr},
    {6, 0, 0, u"\\public\\btn_pip_on_s.bmp", nullptr},
    {7, 0, 0, u"\\public\\btn_menu_n.bmp", nullptr},
    {8, 0, 0, u"\\public\\btn_menu_s.bmp", nullptr},
    {9, 0, 0, u"\\public\\btn_exit_n.bmp", nullptr},
    {10, 0, 0, u"\\public\\btn_exit_s.bmp", nullptr},
    {11, 0, 0, u"\\public\\player\\btn_list_n.bmp", nullptr},
    {12, 0, 0, u"\\public\\player\\btn_list_dis.bmp", nullptr},
    {13, 0, 0, u"\\public\\player\\btn_list_s.bmp", nullptr},
    {14, 0, 0, u"\\public\\list\\btn_movie_list_n.bmp", nullptr},
    {15, 0, 0, u"\\public\\list\\btn_movie_list_s.bmp", nullptr},
    {16, 0, 0, u"\\public\\list\\btn_music_list_n.bmp", nullptr},
    {17, 0, 0, u"\\public\\list\\btn_music_list_s.bmp", nullptr},
    {18, 0, 0, u"\\public\\player\\btn_play_n.bmp", nullptr},
    {19, 0, 0, u"\\public\\player\\btn_play_s.bmp", nullptr},
    {20, 0, 0, u"\\public\\player\\btn_play_dis.bmp", nullptr},
    {21, 0, 0, u"\\public\\player\\btn_pause_n.bmp", nullptr},
    {22, 0, 0, u"\\public\\player\\btn_pause_s.bmp", nullptr},
    {23, 0, 0, u"\\public\\player\\btn_randm_n.bmp", nullptr},
    {24, 0, 0, u"\\public\\player\\btn_randm_s.bmp", nullptr},
    {25, 0, 0, u"\\public\\player\\btn_repeat_n.bmp", nullptr},
    {26, 0, 0, u"\\public\\player\\btn_repeat_s.bmp", nullptr},
    {27, 0, 0, u"\\public\\player\\btn_movie_n.bmp", nullptr},
    {28, 0, 0, u"\\public\\player\\btn_movie_s.bmp", nullptr},
    {29, 0, 0, u"\\public\\player\\btn_music_n.bmp", nullptr},
    {30, 0, 0, u"\\public\\player\\btn_music_s.bmp", nullptr},
    {31, 0, 0, u"\\public\\player\\btn_next_n.bmp", nullptr},
    {32, 0, 0, u"\\public\\player\\btn_next_s.bmp", nullptr},
    {33, 0, 0, u"\\public\\player\\btn_next_dis.bmp", nullptr},
    {34, 0, 0, u"\\public\\player\\btn_pre_n.bmp", nullptr},
    {35, 0, 0, u"\\public\\player\\btn_pre_s.bmp", nullptr},
    {36, 0, 0, u"\\public\\player\\btn_pre_dis.bmp", nullptr},
    {37, 0, 0, u"\\public\\list\\btn_scr_up_n.bmp", nullptr},
    {38, 0, 0, u"\\public\\list\\btn_scr_up_s.bmp", nullptr},
    {39, 0, 0, u"\\public\\list\\btn_scr_down_n.bmp", nullptr},
    {40, 0, 0, u"\\public\\list\\btn_scr_down_s.bmp", nullptr},
    {41, 0, 0, u"\\public\\list\\btn_sdcard_n.bmp", nullptr},
    {42, 0, 0, u"\\public\\list\\btn_sdcard_s.bmp", nullptr},
    {43, 0, 0, u"\\public\\list\\btn_usb_n.bmp", nullptr},
    {44, 0, 0, u"\\public\\list\\btn_usb_s.bmp", nullptr},
    {45, 0, 0, u"\\public\\list\\btn_sdcard_dis.bmp", nullptr},
    {46, 0, 0, u"\\public\\list\\btn_usb_dis.bmp", nullptr},
    {47, 0, 0, u"\\public\\btn_turn_n.bmp", nullptr},
    {48, 0, 0, u"\\public\\btn_turn_s.bmp", nullptr},
    {49, 0, 0, u"\\public\\list\\btn_folder_up_n.bmp", nullptr},
    {50, 0, 0, u"\\public\\list\\btn_folder_up_s.bmp", nullptr},
    {51, 0, 0, u"\\public\\list\\bg_list.bmp", nullptr},
    {52, 0, 0, u"\\public\\list\\bg_list_page.bmp", nullptr},
    {53, 0, 0, u"\\public\\list\\btn_list_sel.bmp", nullptr},
    {54, 0, 0, u"\\public\\list\\btn_list_scr.bmp", nullptr},
    {55, 0, 0, u"\\public\\popup\\bg_popup.bmp", nullptr},
    {56, 0, 0, u"\\public\\popup\\icon_sign_exclamation.bmp", nullptr},
    {57, 0, 0, u"\\public\\popup\\icon_sign_stop.bmp", nullptr},
    {58, 0, 0, u"\\multi\\bg_noimg_multi.bmp", nullptr},
    {59, 0, 0, u"\\public\\bg_timeline.bmp", nullptr},
    {60, 0, 0, u"\\public\\player\\btn_scr_bar.bmp", nullptr},
    {61, 0, 0, u"\\public\\player\\full_img.bmp", nullptr},
    {62, 0, 0, u"\\public\\list\\icon_file.bmp", nullptr},
    {-1, 0, 0, u"", nullptr},
};

}  // namespace

T_SKIN_IMAGE* ClipdeckSkinTable() {
    return g_ClipdeckSkin;
}

// The player's own path for a skin file named by its last component ("btn_play_n.bmp"),
// found in the table; -1 when the table has none.
int ClipdeckSkinId(LPCWSTR fileName) {
    std::u16string_view want(fileName);
    for (const T_SKIN_IMAGE* p = g_ClipdeckSkin; p->nID >= 0; ++p) {
        if (ce::storage::file_name(p->szPath) == want) return p->nID;
    }
    return -1;
}
