/*
 * Holds the help text of the script commands and turns it into a plain listing or a Markdown page.
 * Both writers walk the engine's command catalogue, grouped by category, and join each entry to
 * its help text by exact name; the catalogue decides what is listed, and a command without help
 * text is still shown, marked as not built yet. For the Markdown page a demo script is first split
 * into words line by line, so that each command can link to the line that uses it first. Nothing
 * here changes shared state: the tables are constant and every call builds its own result.
 */
#include "advasm/command_reference.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "core/command_catalogue.h"

namespace advasm {
namespace {

// {name, arguments, returns, description}, in catalogue order.
constexpr CommandDoc kDocs[] = {
    // ---- text
    {"text_init", "font_size, x, y, width, height, name_x, name_y, ruby_size", nullptr,
     "Sets the message window up: the font size, the body's place and size, the speaker name's place and the ruby "
     "size."},
    {"text_set_icon", "icon, picture, x, y", nullptr,
     "Loads wait icon 0..2 from a picture at (x, y); 0x0FFFFFFF for both x and y keeps the picture's own place."},
    {"text", "voice, name, body, time", nullptr,
     "Shows a message with its speaker name and voice (0x0FFFFFFF: none) and holds the script until the player "
     "goes on; time 0 follows the text speed, negative shows it at once, positive is milliseconds. Recorded in the "
     "backlog and as the save text."},
    {"text_hide", "wait", nullptr, "Hides the message window and the choice items; wait not 0 ends the frame."},
    {"text_show", "wait", nullptr, "Shows the message window again; wait not 0 ends the frame."},
    {"text_set_btn", "group", nullptr, "Names the button group that shows and hides with the message window."},
    {"text_uninit", "", nullptr, "Takes the message window away and frees its pictures."},
    {"text_set_rect", "target, width, height, source_x, source_y", nullptr,
     "Shows only a width by height part, from (source_x, source_y), of the window base (target 0) or of wait icon "
     "0..2 (targets 1..3)."},
    {"text_clear", "", nullptr, "Empties the message window."},
    {"text_set_time", "speed", nullptr,
     "Sets the text speed, 0..100 (larger values give 100); kept in the system data."},
    {"text_get_time", "", "the text speed", "Reads the text speed."},
    {"text_window_set_alpha", "alpha, keep", nullptr,
     "Sets the opacity of the window base; keep not 0 also keeps it in the system data."},
    {"text_voice_play", "loop", nullptr, "Plays the voice of the current message again; loop not 0 repeats it."},
    {"text_force_advance", "", nullptr, "Lets the current message go on as if the player had clicked."},
    {"text_set_icon_animation_time", "icon, time", nullptr, "Sets the frame time of wait icon 0..2's animation."},
    {"text_w", "voice, name, body, time", nullptr,
     "As text, but the script runs on while the message shows (wait_click waits for it)."},
    {"text_a", "voice, name, body", nullptr, "As text, keeping the display time of the message before."},
    {"text_wa", "voice, name, body", nullptr, "As text_w, keeping the display time of the message before."},
    {"text_n", "voice, name, body, time", nullptr,
     "As text, but neither recorded in the backlog nor as the save text; text_cat can continue it."},
    {"text_cat", "voice, name, text, time", nullptr,
     "Adds text to the message on screen; what was already shown stays and the reveal goes on from there."},
    {"set_history", "voice, name, text", nullptr, "Adds a line to the backlog without showing it."},
    {"is_text_visible", "", "1 when the message window is shown, else 0", "Tells whether the message window is shown."},
    {"text_set_base", "picture, x, y, keep", nullptr,
     "Loads the window's base picture at (x, y); keep 1 also remembers it in the system data."},
    {"enable_voice_cut", "on", nullptr, "on not 0: a message without a voice stops the voice that still plays."},
    {"is_voice_cut", "", "the voice-cut switch", "Reads the switch that enable_voice_cut sets."},
    {"text_set_color", "slot, name, colour, edge_colour", nullptr,
     "Speaker colour slot 0..15: messages whose speaker name is exactly name use these text and edge colours; kept "
     "in the system data."},
    {"text_redraw", "", nullptr, "Draws the current message again, wholly shown."},
    {"set_text_mode", "mode", nullptr,
     "Window mode: 0 or 2 one message at a time, 1 page mode, where messages collect on a full-screen page."},
    {"text_init_visualnovelmode", "page_x, page_y, page_width, page_height", nullptr,
     "Sets the area of the page in page mode and starts an empty page."},
    {"text_set_icon_mode", "placement", nullptr,
     "Where the wait icon goes: 0 stays where it was put, 1 follows the end of the text."},
    {"text_vn_br", "", nullptr, "Adds a line break to the page in page mode."},
    {"set_history_enable", "on", nullptr, "Switches backlog recording on (not 0) or off (0)."},
    {"get_text", "name_register, voice_register, body_register", "1, or 0 when an argument is not a string register",
     "Copies the current message's speaker name, voice name and body into three string registers."},
    {"text_animation_set_mode", "type, fade, spaceskip", nullptr,
     "Chooses how a timed message appears: type 0 with fade line by line, type not 0 glyph by glyph; fade 0 gives "
     "hard edges."},
    {"text_set_star_mode", "on", "the old setting",
     "on not 0: text, text_w and text_n load their voice in the background first and show once it is loaded."},
    {"text_set_paint_color", "colour", "the old colour", "The colour (AARRGGBB) the name and body are cleared to."},
    {"text_set_line_interval", "interval, width_offset, height_offset", "the old interval",
     "Extra space between lines, and the offsets of the text's layout box."},
    {"text_set_priority", "priority", nullptr, "The drawing priority of the window pictures made from now on."},
    {"set_history_ex", "voice, name, text", nullptr,
     "Adds a line to the backlog without showing it, as a line of the second kind (backlog styles tell them apart)."},
    {"is_text_read", "text", "0 when never shown, else not 0", "Tells whether a text has been shown before."},
    {"set_text_read", "text", nullptr, "Marks a text as read."},
    {"text_set_external_icon", "on", "the old setting",
     "on not 0: the current message leaves the wait icons hidden, for a script that draws its own."},
    {"text_set_read_flag", "value", "the old value", "Sets whether the current message counts as already read."},
    {"text_buffer_clear", "", nullptr, "Forgets the current message's body and the save text."},
    {"set_click_through", "on", nullptr, "on not 0: the click that finishes a message's reveal also ends the message."},
    {"get_click_through", "", "the click-through setting", "Reads the setting of set_click_through."},
    {"text_set_char_space", "pixels", "the old value", "Extra space between characters."},
    {"text_set_wrap_mode", "mode", "the old value",
     "Line breaks: 0 once the pen has reached the width, not 0 before a glyph that would cross it."},
    {"text_h", "voice, name, body, time", nullptr,
     "As text, but neither recorded in the backlog nor as the save text."},
    {"text_wh", "voice, name, body, time", nullptr,
     "As text_w, but neither recorded in the backlog nor as the save text."},
    {"text_get_state", "", "the message state, 0 when no message waits", "Reads the state of the message window."},
    {"text_wait_cancel", "", nullptr, "Stops waiting for the current message and hides its wait icon."},
    {"text_set_read_color", "on, colour, edge_colour", nullptr,
     "on not 0: texts read before are drawn in these text and edge colours."},
    {"text_time_check_set", "text, x, y, width, height", nullptr,
     "Shows a text at (x, y) within width x height that reveals itself at the text speed, holds as long as the auto "
     "time gives and reveals itself again, until text_time_check_free; a second one replaces the first."},
    {"text_time_check_free", "", nullptr, "Removes the text of text_time_check_set."},
    {"text_time_check_clear", "", nullptr,
     "While the text of text_time_check_set reveals itself: hides it and shows again only what the reveal has "
     "reached."},

    // ---- in-text links
    {"tips_set_label", "enter_label, leave_label", nullptr,
     "The routines a message with links runs: enter once while it waits, leave when it goes on (label 0: none). "
     "Forgets the recorded links."},
    {"tips_get_index", "", "the last link's slot", "The slot of the link recorded last (0 when none)."},
    {"tips_get_str", "link, string_register, which", "the link's number, 0 on a bad argument",
     "Copies a link's text into a string register: which 0 the whole text, 1 the part before its line break, 2 the "
     "part after it."},
    {"tips_get_param", "link, parameter", "the value, 0 for an unknown one",
     "A link's geometry and font: 0 number, 1..4 x, y, right and bottom, 5..8 the same for its second line, 9 "
     "broken over two lines, 10 and 11 the font size and line advance at its end, 12..17 the window's font size, "
     "x, y, name x, name y and ruby size, 18..20 the font type, size and effect where it starts."},
    {"tips_reset", "", nullptr, "Starts recording links from slot 0 again and stops the leave routine."},
    {"tips_search", "string_register", "the slot, -1 when none",
     "The last recorded link whose whole text equals the string."},
    {"tips_set_color", "colour, edge_colour", nullptr,
     "Draws link texts in these colours; colour 0xFFFFFFFF goes back to the text's own."},
    {"tips_stop", "", nullptr, "No enter routine for the links drawn so far; the leave routine still runs."},
    {"tips_get_flag", "", "1 between the enter and the leave routine", "Whether the enter routine has run."},
    {"tips_init", "", nullptr, "Forgets every link, routine and colour."},
    {"tips_pause", "", "the old flag", "Flips the flag that keeps the enter routine from running."},

    // ---- layers and sprites
    {"sp_set", "picture, layer, x, y", nullptr,
     "Loads a picture into layer 0..127, shown at the next run; x on a 21-step grid (10 centres it), y 0 top, 1 "
     "middle, 2 bottom. 0x0FFFFFFF only clears the layer."},
    {"sp_set_ex", "picture, layer, x, y, z", nullptr,
     "As sp_set at pixel coordinates; x and y both 0xFFFF keep the picture's own place."},
    {"sp_cls", "layer", nullptr, "Clears a layer (-1: every layer); the picture leaves the screen at the next run."},
    {"get_filename", "layer, string_register", "the layer's picture value, 0 for an empty layer",
     "Copies the file name of a layer's picture into a string register."},
    {"sp_cls_ex", "first_layer, count", nullptr, "Clears count layers from first_layer on."},
    {"sp_cls_transition", "layer, type, time", nullptr,
     "Clears a layer through a transition of type 0 or 1 lasting time ms, at the next run."},
    {"sp_create", "layer, picture, x, y, width, height", nullptr,
     "Puts a width by height picture into a layer at (x, y); a colour name \"#AARRGGBB\" makes a plain one."},
    {"sp_anime_clear", "layer", nullptr, "Takes a layer's animation program away."},
    {"sp_load", "picture, layer, wait", nullptr,
     "Loads a picture into a layer in the background (wait not 0: at once); sp_load_wait waits for it."},
    {"sp_load_wait", "layer", nullptr, "Waits, at most 3 seconds, until the picture of sp_load is there."},
    {"sp_draw", "layer", nullptr, "Shows the layer at the next run."},
    {"sp_lock", "layer", nullptr, "The layer keeps still while the screen shakes."},
    {"sp_unlock", "layer", nullptr, "The layer shakes with the screen again."},
    {"sp_show", "layer", nullptr, "Makes the layer visible at the next run."},
    {"sp_hide", "layer", nullptr, "Hides the layer at the next run."},
    {"is_sp", "layer", "1 when the layer holds a picture, else 0", "Tells whether a layer holds a picture."},
    {"sp_set_transition", "picture, layer, type, time", nullptr,
     "Replaces a layer's picture through a transition of type 0 or 1 lasting time ms, at the next run."},
    {"sp_copy_image", "layer", nullptr, "Keeps the layer's present picture as the start of the next sp_transition."},
    {"sp_transition", "layer, type, time", nullptr,
     "Changes from the picture sp_copy_image kept to the layer's present one through a transition."},
    {"get_backbuffer", "layer", nullptr, "Copies the screen as it is into the layer's picture."},
    {"sp_set_anime", "layer, program, deferred", nullptr,
     "Attaches an animation program to a layer; deferred not 0 starts it when the layer shows."},
    {"sp_get_show", "layer", "1 when the layer is visible, else 0", "Tells whether a layer is visible."},

    // ---- placement and look
    {"sp_set_pos", "layer, x", nullptr,
     "Places a layer's picture at x code x (as sp_set) standing on the bottom edge; takes effect next frame."},
    {"sp_set_alpha", "object, alpha", nullptr, "Sets a picture's opacity 0..255 (only the low 8 bits count)."},
    {"set_priority", "steps", nullptr,
     "Moves the depth base of pictures loaded from now on by steps layers' worth; refused past the front."},
    {"sp_set_center", "layer, x, y", nullptr, "Moves the centre a picture turns and scales about by (x, y)."},
    {"set_filter", "layer, filter", nullptr,
     "Draws a layer (-1: every layer) through filter 0..13: 0 none, 1 grey, 2 sepia, 3 negative, 4 night, 5..12 "
     "blur of strength 1..8, 13 white silhouette; kept across a load."},
    {"sp_set_pos_ex", "layer, x, y, z", nullptr, "Places a layer's picture at pixel (x, y) and depth z."},
    {"sp_set_rect_pos", "layer, cell_x, cell_y", nullptr, "Shows cell (cell_x, cell_y) of a picture cut in cells."},
    {"sp_set_render_mode", "layer, mode", nullptr,
     "Blends a layer's picture by mode: 0 normal, 1 add, 2 subtract, 3 multiply, 4 screen."},
    {"sp_set_scale", "object, percent", nullptr, "Scales a picture to percent in both directions."},
    {"sp_set_rotate", "object, x, y, z", nullptr,
     "Turns a picture by z degrees in the screen plane and tilts it by x and y degrees."},
    {"sp_get_color", "object", "the colour 0xRRGGBB, -1 for no picture", "Reads a picture's colour."},
    {"sp_set_rect", "layer, left, top, right, bottom", nullptr, "Shows only that rectangle of a layer's picture."},
    {"sp_set_pos_move", "object, dx, dy, dz", nullptr, "Moves a picture by (dx, dy, dz)."},
    {"sp_get_alpha", "object", "the opacity 0..255, -1 for no picture", "Reads a picture's opacity."},
    {"sp_get_rotate", "object, axis", "the angle in degrees",
     "Reads a picture's turn about axis 0 (x), 1 (y) or 2 (z)."},
    {"sp_get_pos", "object, x_word, y_word, z_word", nullptr,
     "Writes a picture's position into TempMemory words 0..4095 (-1 leaves that axis out)."},
    {"sp_get_info_w", "object", "the width, -1 for no picture", "Reads the width a picture is shown at."},
    {"sp_get_info_h", "object", "the height, -1 for no picture", "Reads the height a picture is shown at."},
    {"sp_set_value", "layer, value", nullptr, "Keeps a number of the script's with the layer (saved with it)."},
    {"sp_get_value", "layer", "the layer's value", "Reads the number sp_set_value kept."},
    {"sp_get_scale", "object", "the scale in percent, -1 for no picture", "Reads a picture's horizontal scale."},
    {"sp_set_color", "object, colour", nullptr, "Tints a picture with 0xRRGGBB, keeping its opacity."},
    {"sp_set_shake", "layer, type, amplitude, time", nullptr,
     "Shakes a layer vertically (type 0), horizontally (1) or both (2) for time ms (-1: until stopped, 0 stops)."},
    {"sp_set_child", "parent, child, x, y, entry", nullptr,
     "Makes layer child follow layer parent at offset (x, y) in link entry 0..7; child -1 removes the link."},
    {"set_aspect_position_type", "object, type", nullptr, "Sets the screen edge 0..4 a picture keeps to."},
    {"get_priority", "", "the depth base", "Reads the depth base set_priority moves."},
    {"sp_set_pos_direct", "object, x, y", nullptr, "Sets a picture's offset from its parent."},
    {"sp_get_rect", "object, word", nullptr,
     "Writes the shown rectangle (left, top, right, bottom) into TempMemory words word..word + 3."},
    {"sp_set_info_a", "layer, value", nullptr, "Keeps a number with the layer's sprite."},
    {"sp_set_info_xy", "layer, x, y", nullptr, "Keeps two numbers with the layer's sprite."},
    {"sp_set_scale_xy", "layer, x_percent, y_percent", nullptr, "Scales a layer's picture by each direction."},
    {"sp_get_scale_x", "object", "the scale in percent, -1 for no picture", "Reads a picture's horizontal scale."},
    {"sp_get_scale_y", "object", "the scale in percent, -1 for no picture", "Reads a picture's vertical scale."},
    {"sp_set_info_b", "layer, value", nullptr, "Keeps another number with the layer's sprite."},

    // ---- faces and layer texts
    {"face_init", "face, layer, anchor_x, anchor_y, priority", nullptr,
     "Binds face slot 0..7 to a layer; the face stands with its bottom centre on (anchor_x, anchor_y) (-1, -1: the "
     "picture's own place)."},
    {"face_set", "picture, face, x, y", nullptr,
     "Shows a face picture in a bound slot, moved by (x, y); it shows and hides with the message window."},
    {"face_cls", "face", nullptr, "Takes the face of a slot away at once."},
    {"sp_text", "layer, text, x, y, z", nullptr,
     "Writes text in the current font on a layer at (x, y); on an empty layer makes a text picture placed at (x, y, "
     "z). Drawn again after a load."},
    {"draw_text", "layer, text, x, y, unused", nullptr,
     "Renders marked-up text into a layer's picture from (x, y); not kept across a load."},
    {"sp_nop", "a, b", nullptr, "Does nothing."},
    {"sp_text_get_size", "text", "(height << 16) xor width", "Measures a text in the current font."},

    // ---- image operations and pixels
    {"sp_mix_file_to_sprite", "layer, x, y, width, height, picture, source_x, source_y, entry", nullptr,
     "Blends a block of a picture file over a layer's picture; kept in log entry 0..7 and redone after a load."},
    {"sp_bitblt", "layer, x, y, width, height, source_layer, source_x, source_y, entry", nullptr,
     "Copies a block of another layer's picture, alpha included; kept in log entry 0..7."},
    {"sp_paint", "layer, colour, left, top, right, bottom", nullptr,
     "Fills a rectangle (all 0: the whole picture) with colour \"#AARRGGBB\" and forgets the layer's texts."},
    {"sp_set_mask", "layer, x, y, width, height, mask, source_x, source_y, entry", nullptr,
     "Sets a block's opacity from the grey picture mask.tga; kept in log entry 0..7."},
    {"sp_bitblt_file", "layer, x, y, width, height, picture, source_x, source_y, entry", nullptr,
     "Copies a block of a picture file, alpha included; kept in log entry 0..7."},
    {"sp_fill_alpha", "layer, alpha", nullptr, "Sets the opacity of every pixel of a layer's picture."},
    {"sp_boxblur", "layer, source_layer, radius_x, radius_y, passes, entry", nullptr,
     "Box-blurs a layer's picture into another layer; kept in log entry 0..7."},
    {"sp_get_pixel", "layer, x, y", "the pixel 0xAARRGGBB", "Reads one pixel of a layer's picture."},
    {"sp_set_pixel", "layer, x, y, colour", nullptr, "Writes one pixel 0xAARRGGBB of a layer's picture."},
    {"sp_channel_copy", "layer, x, y, width, height, channel, source_layer, source_x, source_y, source_channel, entry",
     nullptr, "Copies one channel (0 blue, 1 green, 2 red, 3 alpha) of a block into another; kept in log entry 0..7."},
    {"sp_delete_no_alpha", "layer, x, y, width, height, entry", nullptr,
     "Clears the fully transparent pixels of a block; kept in log entry 0..7."},
    {"sp_delete_no_alpha255", "layer, x, y, width, height, entry", nullptr,
     "Clears every pixel of a block that is not fully opaque; kept in log entry 0..7."},
    {"sp_gaussblur", "layer, source_layer, radius, entry", nullptr,
     "Blurs a layer's picture softly into another layer; kept in log entry 0..7."},
    {"sp_alpha_copy", "layer, source_layer, alpha, entry", nullptr,
     "Copies a layer's picture with its opacity scaled by alpha / 255; kept in log entry 0..7."},
    {"render_list_clear", "", nullptr, "Empties the target render list."},
    {"render_list_add", "layer", "0 when the layer has no picture",
     "Appends a layer's picture to the target render list (at most 256)."},
    {"render_list_draw", "", "0 when nothing could be drawn",
     "Draws the listed pictures in order over the scene into the back buffer, which get_backbuffer copies; the "
     "next frame shows the scene alone again."},
    {"sp_peek8", "layer, buffer, offset", "the byte, 0 when refused", "Reads a byte of a buffer sp_lock_ptr locked."},
    {"sp_peek32", "layer, buffer, offset", "the word, 0 when refused", "Reads a 32-bit word of a locked buffer."},
    {"sp_poke8", "layer, buffer, offset, value", "1, or 0 when refused", "Writes a byte of a locked buffer."},
    {"sp_poke32", "layer, buffer, offset, value", "1, or 0 when refused", "Writes a 32-bit word of a locked buffer."},
    {"sp_mem_copy", "layer, buffer, offset, source_layer, source_buffer, source_offset, length", "1, or 0 when refused",
     "Copies length bytes between locked buffers."},
    {"sp_lock_ptr", "layer, buffer_word, pitch_word", nullptr,
     "Locks a layer's pixels: TempMemory buffer_word gets the buffer's token, pitch_word its bytes per row."},
    {"sp_unlock_ptr", "layer", nullptr, "Unlocks a layer's pixels; its buffer token is dead from now on."},
    {"sp_copy_pixels", "layer, buffer, offset, source_layer, source_buffer, source_offset, count",
     "1, or 0 when refused", "Copies the first byte of count pixels, going round the source picture's end."},
    {"sp_motionblur", "layer, source_layer, length, angle, samples, entry", nullptr,
     "Blurs a layer's picture along angle (4096 steps a turn) into another layer; kept in log entry 0..7."},

    // ---- music
    {"bgm_play", "channel, file, flags, time, p1, p2, p3", "the channel",
     "Plays music on channel 0 or 1 (-1: channel 0, the old track moving to 1 so they cross-fade); flags bit 0 "
     "loops, bit 2 fades in over time ms; p1..p3 are load parameters (0 for none)."},
    {"bgm_stop", "channel, time", nullptr, "Stops the music of a channel (-1: both), fading out over time ms."},
    {"bgm_set_volume", "volume", nullptr, "Sets the music volume, 0..100."},
    {"bgm_get_volume", "", "the music volume, 0..100", "Reads the music volume."},
    {"bgm_get_auto_volume", "", "the ducking level", "Reads the level music sinks to while a voice plays."},
    {"bgm_set_volume_users", "channel, volume, time", nullptr,
     "Moves one channel's own volume (0..100) to volume over time ms."},
    {"bgm_set_auto_volume", "on, level", nullptr,
     "Ducking: on not 0 lowers the music to level percent while a voice plays."},
    {"bgm_pause", "channel, pause, time", nullptr,
     "Pauses (pause not 0) or resumes the music of a channel, fading over time ms."},
    {"get_bgm_filename", "channel", "the file value of the channel's music", "Tells which music a channel plays."},
    {"bgm_load", "channel, file, p1, p2, p3", "the channel",
     "Loads music onto channel 0 or 1 without starting it; bgm_play2 starts it."},
    {"bgm_play2", "channel, flags, time", "the channel",
     "Starts the music bgm_load loaded; flags and time as for bgm_play."},
    {"set_master_volume", "volume", nullptr, "Sets the volume of all sound, 0..100."},
    {"get_master_volume", "", "the master volume, 0..100", "Reads the volume of all sound."},
    {"mute_master_volume", "mute", nullptr, "Silences all sound (mute not 0) or brings it back (0)."},
    {"bgm_mute", "mute", nullptr, "Silences the music (mute not 0) or brings it back (0)."},
    {"mute_bgm_auto_volume", "mute", nullptr,
     "mute not 0: while a voice plays the music falls silent instead of sinking to the ducking level."},
    {"get_bgm_status", "channel", "the mixer's status of the channel, -1 for no channel",
     "Reads the state of a music channel (-1: the current one)."},
    {"get_bgm_pos", "channel, what", "the value asked for, -1 on a bad channel",
     "Reads a playback value of a music channel: what 0 or more a mixer value, -1 its sound, -2 its file value, -3 "
     "its flags."},
    {"get_bgm_ch", "", "the channel", "Tells which music channel is the current one."},
    {"sound_read_reg", "type, channel, number", "the value", "Reads mixer value number of a channel of a sound kind."},
    {"sound_ch_to_qel_ch", "type, channel", "the mixer channel, -1 for none",
     "Tells which mixer channel plays a slot: type 1 voice, 2 background voice, 3 music, 4 sound effect."},

    // ---- sound effects
    {"se_load", "file, channel, type", nullptr,
     "Loads a sound effect onto channel 0..15 without playing it; type 0..6 chooses its volume group."},
    {"se_play", "channel, flags, time", nullptr, "Plays the sound effect se_load loaded; flags as for se_play_ex."},
    {"se_play_ex", "channel, file, flags, time, type", "the channel",
     "Plays a sound effect on channel 0..15 (-1: a free one); flags bit 0 loops, 1 waits for its end, 2 fades in "
     "over time ms, 3 plays while skipping, 5 takes the pan of se_set_pan."},
    {"se_stop", "channel, time", nullptr, "Stops a channel (-1: all), fading out over time ms."},
    {"se_set_volume", "volume, type", nullptr, "Sets the volume (0..100) of sound-effect group type 0..2."},
    {"se_get_volume", "type", "the volume, 0..100", "Reads the volume of sound-effect group type 0..2."},
    {"se_unload", "channel", nullptr, "Frees the sound of a channel (-1: all)."},
    {"se_wait", "channel", nullptr, "Waits until the sound effect of a channel ends; a click or skipping ends it."},
    {"set_se_info", "entry, prefix, volume, enable", nullptr,
     "Volume rule 0..3: sound effects whose names start with prefix play at volume; prefix 0x0FFFFFFF drops the "
     "rule."},
    {"get_se_ex_volume", "entry", "the rule's volume", "Reads the volume of rule 0..3."},
    {"set_se_ex_volume", "entry, volume", nullptr, "Sets the volume of rule 0..3."},
    {"se_enable", "entry, on", nullptr, "Switches rule 0..3 on or off."},
    {"is_se_enable", "entry", "the rule's switch, -1 for an unused rule", "Tells whether rule 0..3 is on."},
    {"se_set_pan", "step", nullptr,
     "The pan of the next sound effect played with flag bit 5: step 0 left, 10 middle, 20 right."},
    {"se_mute", "mute, type", nullptr, "Silences sound-effect group type 0..2 (mute not 0) or brings it back."},
    {"se_set_freq", "channel, frequency, apply", nullptr,
     "Gives a channel its own playback frequency (0 or less: none); apply not 0 changes the sound playing now."},
    {"se_get_ch_freq", "channel", "the frequency", "Reads the playback frequency of a channel."},
    {"se_play_ch_ex", "channel, file, flags, time, type, volume, frequency", "the channel",
     "As se_play_ex, giving the channel its own volume and frequency."},
    {"se_set_ch_volume", "channel, volume, apply", nullptr,
     "Gives a channel its own volume (negative: none); apply not 0 changes the sound playing now."},

    // ---- choices
    {"select_init", "picture, colour, hover_colour, third_colour", nullptr,
     "Sets the look of the choice items: the base picture, whose cells lie one under the other (an item shows its "
     "cell, and the next one while under the mouse), and the colours of an item and of the item under the mouse "
     "(0xRRGGBB; alpha is always full)."},
    {"select", "window_mode", nullptr,
     "Shows a choice: the select_item lines after it up to end_select are its items (at most 15); shows or hides "
     "the message window by window_mode. Ends a running scene or history skip."},
    {"select_item", "text, label, x, y, flags, cell", nullptr,
     "One item of a select block: its text, the label to go on at, its place, flags (bit 0 shown, bit 1 can be "
     "picked; otherwise drawn half transparent) and the picture cell. Only valid between select and end_select."},
    {"end_select", "", nullptr,
     "Ends a select block; the script waits here until the player picks an item with the mouse, or the up and "
     "down keys and a decide key, and goes on at its label."},
    {"select_clear", "", nullptr, "Takes the item pictures and texts of the last choice away."},
    {"select_set_offset", "item, value", nullptr, "Shows item 0..15 with cell value x 3 of the base picture."},
    {"select_set_process", "hover_label, leave_label, decide_label", nullptr,
     "Routines (0: none) run when an item comes under the mouse, when it leaves it and when an item is picked; "
     "each returns to the choice."},
    {"select_lock", "lock", nullptr,
     "lock not 0: every item shows cell 0 of the base picture, and cell 1 under the mouse."},
    {"get_select_on_key", "", "the item under the mouse or the item picked, -1 none",
     "Tells which item the mouse is on in this frame."},
    {"get_select_pull_key", "", "the item, -1 none", "Tells which item the mouse was on in the frame before."},
    {"get_select_push_key", "", "the item picked, -1 until one is",
     "Tells which item the player picked in the last choice."},

    // ---- save and load
    {"save", "slot, set_last", nullptr,
     "Saves the game as it was at the last message or save point into slot 0..999; set_last not 0 makes it the "
     "newest save."},
    {"load", "slot", nullptr, "Loads slot 0..999, or 1000 for the previous state, and plays on from there."},
    {"save_set_title", "title", nullptr, "The title text the next saves carry."},
    {"save_get_time_value", "slot, hour, minute, second", nullptr,
     "Puts a save's time into TempMemory words hour, minute and second (slot -1: the resume file)."},
    {"save_set_thumbnail_size", "width, height", nullptr, "The size of the thumbnails saves carry."},
    {"thumbnail_set", "layer, slot, x, y", nullptr, "Draws a save's thumbnail into a layer at (x, y)."},
    {"save_get_title", "layer, slot, x, y", nullptr, "Writes a save's title into a layer at (x, y)."},
    {"save_set_font_size", "size", nullptr, "The font size of save texts drawn into layers."},
    {"save_get_date_value", "slot, year, month, day, weekday", nullptr,
     "Puts a save's date into TempMemory words year, month, day and weekday (0 = Sunday)."},
    {"is_save", "slot", "1 when the save exists, else 0", "Tells whether a slot holds a save (-1: any slot)."},
    {"save_get_usermemory", "slot, index", "the word", "Reads UserMemory word index out of a save."},
    {"save_point", "number", nullptr,
     "Takes a save point here; number 1000 instead keeps the last one as the previous state (load 1000)."},
    {"save_thumbnail_mosaic_set", "on", nullptr, "on not 0: thumbnails are made as mosaics."},
    {"get_save_time", "layer, slot, x, y, format", nullptr,
     "Writes a save's time into a layer: format 0 hh:mm:ss, 1 with 時分秒, 2 hh:mm, 3 with 時分."},
    {"get_save_date", "layer, slot, x, y, format", nullptr,
     "Writes a save's date into a layer: format 0 yy/mm/dd, 1 with the weekday."},
    {"save_set_text_rect", "width, height", nullptr, "The box save texts are wrapped into."},
    {"get_save_text", "layer, slot, x, y", nullptr, "Writes a save's text into a layer at (x, y)."},
    {"get_new_savefile", "", "the slot, -1 for none", "Tells which slot holds the newest save."},
    {"save_set_text", "text", nullptr, "The text the next saves carry, such as the line they were made at."},
    {"thumbnail_renew", "", nullptr, "Makes the thumbnail from the screen now."},
    {"save_set_font_type", "type", nullptr, "The font type of save texts drawn into layers."},
    {"set_load_after_process", "label", nullptr, "A routine that runs after every load; -1 for none."},
    {"system_save", "", nullptr, "Writes the system data files now."},
    {"save_set_font_effect", "effect", nullptr, "The font effect of save texts drawn into layers."},
    {"save_set_font_color", "colour, edge_colour", nullptr, "The colours of save texts drawn into layers."},
    {"delete_file", "slot", "1 on success, else 0", "Deletes a save."},
    {"move_file", "to, from", "1 on success, else 0", "Moves a save to another slot, swapping with a save there."},
    {"copy_file", "to, from", "1 on success, else 0", "Copies a save into another slot."},
    {"load_thumbnail", "picture", nullptr,
     "Uses a picture as the thumbnail of the next saves; 0x0FFFFFFF goes back to thumbnails of the screen."},
    {"save_lock", "slot, value", nullptr, "Writes a lock word into a save, to keep it from being overwritten."},
    {"is_save_lock", "slot", "the lock word, 0 for none", "Reads the lock word of a save."},
    {"is_prev_data", "", "1 when a previous state is kept, else 0", "Tells whether load 1000 has a state to go to."},
    {"save_point_clear", "", nullptr, "Forgets the last save point and the previous state."},
    {"save_point_lock", "on", nullptr, "on not 0: messages and save points no longer take save points."},
    {"history_save", "", nullptr, "Writes the last save point into a new history file."},
    {"history_load", "id", "-1 when loaded, 0 when the file is missing", "Goes back to the state of history file id."},
    {"history_file_exists", "id", "1 when it exists, else 0", "Tells whether history file id exists."},
    {"histsave_get_usermemory", "id, index", "the word", "Reads UserMemory word index out of history file id."},

    // ---- voices
    {"voice_play", "slot, file, flags, time", "the slot, 0 when the name is empty",
     "Plays a voice in slot 0..7 (-1: a free one); flags bit 0 loops, 1 waits for its end, 2 fades in over time "
     "ms, 3 plays while skipping."},
    {"voice_stop", "slot, time", nullptr, "Stops a voice slot (-1: all), fading out over time ms."},
    {"voice_set_volume", "volume", nullptr, "Sets the voice volume, 0..100."},
    {"voice_get_volume", "", "the voice volume, 0..100", "Reads the voice volume."},
    {"set_voice_info", "entry, prefix, volume, enable", nullptr,
     "Character volume entry (-1: the default): voices whose names start with prefix play at volume, or not at "
     "all when enable is 0."},
    {"voice_enable", "entry, enable, apply", nullptr,
     "Switches a character's voices on or off; apply not 0 changes the voices playing now."},
    {"is_voice_enable", "entry", "the entry's switch", "Tells whether a character's voices are on."},
    {"voice_info_enable", "on", nullptr, "Switches the character volume table on or off."},
    {"bgv_play", "slot, file, flags, time", "the slot",
     "Plays a background voice in slot 0..7 (-1: a free one); flags bit 0 loops, 2 fades in over time ms."},
    {"bgv_stop", "slot, time", nullptr, "Stops a background-voice slot (-1: all), fading out over time ms."},
    {"bgv_enable", "slot, on", nullptr, "Switches a background-voice slot on or off (-1: all)."},
    {"get_voice_ex_volume", "entry", "the entry's volume", "Reads the volume of a character volume entry."},
    {"set_voice_ex_volume", "entry, volume, apply", nullptr,
     "Sets the volume of a character volume entry; apply not 0 changes the voices playing now."},
    {"voice_check_enable", "on", nullptr, "on not 0: the voices messages play are logged, for checking them."},
    {"voice_autopan_initialize", "range", nullptr, "How far auto-pan moves voices to the sides."},
    {"voice_autopan_enable", "on", nullptr, "Switches auto-pan on or off."},
    {"set_voice_autopan", "entry, target, prefix, step", nullptr,
     "Auto-pan entry: voices whose names start with prefix follow the place of layer target (step 0) or take pan "
     "step target 0..20 (step not 0); target -1 with step 0 drops the entry."},
    {"is_voice_autopan_enable", "", "the auto-pan switch", "Tells whether auto-pan is on."},
    {"voice_wait", "slot", nullptr, "Waits until a voice slot (-1: every slot) has ended."},
    {"bgv_pause", "slot, pause, time", nullptr,
     "Pauses (pause not 0) or resumes a background-voice slot (-1: all), fading over time ms."},
    {"bgv_mute", "mute", nullptr, "Silences background voices (mute not 0) or brings them back."},
    {"set_bgv_volume", "volume", nullptr, "Sets the background-voice volume, 0..100."},
    {"get_bgv_volume", "", "the background-voice volume, 0..100", "Reads the background-voice volume."},
    {"set_bgv_auto_volume", "slot, key", nullptr,
     "The background voice in a slot pauses while a voice whose name starts with key plays."},
    {"voice_mute", "mute", nullptr, "Silences voices (mute not 0) or brings them back."},
    {"voice_call", "entry, prefix, start_label, end_label", nullptr,
     "Voice hook 0..7: routines that run when a message's voice starting with prefix starts and ends (label 0: "
     "none)."},
    {"voice_call_clear", "entry", nullptr, "Drops the routines of voice hook 0..7 (-1: all)."},
    {"set_voice_speed", "percent", "the speed in effect, in percent", "Sets the voice playback speed in percent."},
    {"get_voice_speed", "", "the speed in percent", "Reads the voice playback speed."},
    {"is_voice_play", "", "1 when a voice plays, else 0", "Tells whether a voice plays."},
    {"is_voice_audible", "", "1 when a playing voice can be heard, else 0",
     "Tells whether a voice is heard, not only playing muted."},

    // ---- access, ini files, pictures, the interpreter's own
    {"get_access", "file1, file2, file3, file4, file5, file6, file7, file8", "the files' access states or-ed",
     "Tells whether up to eight files have been seen; 0x0FFFFFFF fills unused arguments."},
    {"entry", "file", nullptr, "Marks a file as seen, as galleries and music rooms need."},
    {"update_access", "file", nullptr, "Takes the new mark off a file that has been seen."},
    {"async_begin", "", nullptr,
     "The commands up to async_end run in the background while the frames go on (not while skipping)."},
    {"async_end", "", nullptr, "Ends the block async_begin began."},
    {"set_last_process", "label", nullptr, "A routine that runs when the game ends; 0 for none."},
    {"get_private_profile_string", "section, key, default, string_register, file",
     "the length of the text, -1 when the register is not a string register",
     "Reads a text of an ini file in the save folder into a string register."},
    {"get_private_profile_int", "section, key, default, file", "the number",
     "Reads a number of an ini file in the save folder (default when it is missing)."},
    {"set_private_profile_string", "section, key, value, file", "not 0 on success",
     "Writes a text into an ini file in the save folder."},
    {"set_private_profile_int", "section, key, number, file", "not 0 on success",
     "Writes a number into an ini file in the save folder."},
    {"clear_access", "file", nullptr, "Forgets that a file has been seen."},
    {"save_jpeg", "layer, path", nullptr, "Writes a layer's picture as a JPEG file."},
    {"save_png", "layer, path", nullptr, "Writes a layer's picture as a PNG file."},
    {"graph_stretch", "dest_layer, source_layer, mode", nullptr, "Draws one layer's picture stretched into another."},
    {"load_file", "layer, path", "1 when loaded, else 0", "Loads a picture file into a layer's picture."},
    {"clear_save_point", "", nullptr, "Forgets the place set_save_point marked."},
    {"set_save_point", "", nullptr, "Marks this place as a save point and writes a history file."},
    {"set_thread_resume", "target", nullptr,
     "Sets where the script thread runs from (target: a code offset, not a label number) and keeps this place to "
     "return to."},

    // ---- strings
    {"string", "unused", "a string register (0x10000000 | n)",
     "Hands out the next string register of the ring, cleared, and moves the ring on."},
    {"string_shift", "steps", "the string register it lands on, 0 for 0 steps",
     "Moves the ring by steps (either way) and hands out the register it lands on, cleared."},
    {"get_active_string_add_no", "", "the ring's next register number", "Reads where the ring stands."},
    {"is_string", "value", "1 for a string register, else 0", "Tells whether a value names a string register."},
    {"is_scene_skip", "", "1 while a scene skip runs, else 0", "Reads the scene-skip flag."},
    {"wsprint", "dest, format, v1, v2, v3, v4, v5, v6, v7, v8", nullptr,
     "Formats up to eight values into a string register: %d %x %X %c with flags, width and precision, %s or %t "
     "a text, %f a file name, %% a percent sign, %' a double quote, %n a line break."},
    {"strcpy", "dest, text, length", nullptr,
     "Copies length bytes of a text into a register (NULs after its end); -1 copies the text without a NUL."},
    {"strcpyf", "dest, file, length", nullptr, "The same as strcpy with a file name."},
    {"strcat", "dest, text", nullptr, "Appends a text to a register."},
    {"strcatf", "dest, file", nullptr, "Appends a file name to a register."},
    {"substr", "dest, text, start, length", nullptr,
     "Copies length bytes of a text from byte start on into a register; -1 takes the rest."},
    {"cat_str_char", "register, byte", "0, -1 when the register is none",
     "Appends one byte to a register or the scratch string."},
    {"strlen", "text", "its length in bytes", "Measures a text."},
    {"strlenf", "file", "its length in bytes", "Measures a file name."},
    {"get_char", "register, position, double_byte", "the byte there, sign-extended; 0 at the end",
     "Reads one byte of a register."},
    {"get_str_char", "text, position", "the byte there, sign-extended; -1 for a position of 2048 or more",
     "Reads one byte of a text."},
    {"strgetcf", "file, position, count", "the byte there (count 0) or the number the digits spell, else 0",
     "Reads a byte or a decimal number out of a file name."},
    {"str_indexof", "haystack, needle, index, length", "the position found, -1 when none",
     "Searches a text for a needle of up to 27 bytes inside a range; -1 as length searches to the end."},
    {"str_contains_nocase", "haystack, needle", "1 when found, else 0",
     "Searches a file name for another, without ASCII case."},
    {"str_compare_nocase", "text1, text2", "0 when equal, else 1", "Compares two texts without ASCII case."},
    {"strreplace", "register, search, replacement", nullptr,
     "Overwrites the first occurrence of a name in a register with another, in place."},
    {"strslim", "register", "1, 0 when the register is none", "Removes every <...> tag from a register."},
    {"strcut", "register, count", "the text's character count before the cut",
     "Cuts a register's text after count characters."},

    // ---- data files and files
    {"open_file", "file", "the handle, 0 when it cannot be opened",
     "Compiles a data file of numbers and quoted strings (comma and line separated, // comments)."},
    {"read_file", "handle, first, count", "1 when read, else 0",
     "Reads count words of a data file into TempMemory from word first on (up to word 255)."},
    {"close_file", "handle", nullptr, "Closes a data file."},
    {"set_file_pointer", "handle, words, origin", nullptr,
     "Moves a data file's read position: origin 0 the start, 1 the position, 2 the end."},
    {"file_string", "handle, word, dest", nullptr, "Copies the string a data file's string word names into a register."},
    {"file_exist", "name", "1 when it opens, else 0", "Tells whether a file exists, in the archives too."},
    {"file_delete", "path", "1 when deleted, else 0", "Deletes a file of the save or temporary folder."},
    {"file_rename", "from, to", "1 when moved, else 0", "Renames a file of the save or temporary folder."},
    {"get_temp_folder", "dest", "1, 0 when dest is no register",
     "Writes the temporary folder, without a final backslash, into a register."},
    {"get_save_folder", "dest", "1, 0 when dest is no register", "Writes the save folder into a register."},
    {"get_exe_folder", "dest", "1, 0 when dest is no register", "Writes the program's folder into a register."},
    {"text_file_save", "path, text", "the bytes written, 0 on failure",
     "Appends a text to a file; \\n becomes CR LF and \\' a double quote."},
    {"truncate_file", "register", nullptr, "Empties the file a register names and makes it the append target."},
    {"append_set_file", "register", nullptr, "Makes the file a register names the append target."},
    {"append_file", "text", "1, 0 when the target cannot be opened",
     "Appends a text and a line end to the append target, each line feed as CR LF."},
    {"dir_exist", "pattern", "1 when a folder matches, else 0", "Tells whether a folder matches a pattern."},
    {"download_text", "url, dest", "0 when the body is in the register, -1 on any error",
     "Fetches a short text (at most 2,045 bytes) from a plain http URL on port 80 into a string register; the "
     "script waits meanwhile, at most 10 s for each step."},

    // ---- favourite voices
    {"favinit", "file", nullptr,
     "Empties the favourites, the fav memory and the maximum; file (-1: none) names the favourites file."},
    {"favadd", "number, name, voice, text", "the number, -1 when it cannot be added",
     "Keeps a voiced line (name 0: the current message) with its markup removed; number -1 takes the next free "
     "one."},
    {"favdel", "index", "1 when deleted, else 0", "Deletes a favourite; it keeps its place until favsync."},
    {"favswap", "index1, index2", "1 when swapped, else 0", "Swaps two favourites."},
    {"favload", "", "the count, -1 without a file", "Reads the favourites file."},
    {"favsave", "", "1 when saved, else 0", "Writes the favourites file; a failed write keeps the old one."},
    {"favget", "index, kind, dest", "the number, the flag, or 1; -1 on errors",
     "Reads a favourite: kind 0 its number, 1 its flag, 2 name, 3 voice, 4 text into a string register."},
    {"favgetflag", "index", "the flag, 0 out of range", "Reads a favourite's flag."},
    {"favsetflag", "index, flag", "1 when set, else 0", "Sets a favourite's flag."},
    {"favsetfile", "file", nullptr, "Names the favourites file."},
    {"favsearchno", "number", "the index, -1 when none", "Finds the first favourite with a number."},
    {"favsync", "", nullptr, "Writes the favourites file and reads it back, which drops the deleted ones."},
    {"favsetmem", "index, value", "1, 0 out of range", "Sets word 0..4095 of the fav memory."},
    {"favgetmem", "index", "the word, 0 out of range", "Reads word 0..4095 of the fav memory."},
    {"favsetmax", "count", nullptr, "The most favourites that can be kept (0 until set)."},
    {"favaddex", "number, name, voice, text", "as favadd",
     "As favadd, then a voice with a voice list becomes voice|MEMBER|... ."},

    // ---- player name, text entry, glossary
    {"is_playername", "", "1 when the last accepted name differed from the one before", "Tells whether the player "
     "changed the name."},
    {"player_name_set_begin", "default, max_chars, x, y, width, height, font_size", nullptr,
     "Opens the name entry: an edit control at (x, y, width, height) of the screen, scaled to the window, with the "
     "default text; the name field keeps at most 32 bytes."},
    {"player_name_set_end", "", nullptr, "Takes the checked text as the player name and closes the entry."},
    {"player_name_set_check", "", "1 accepted, 0 rejected",
     "Checks the typed text: only full-width characters, not spaces alone; a rejection puts the stored name back."},
    {"player_name_relayout", "", nullptr, "Places the entry again after the window's size or mode changed."},
    {"player_name_reset", "", nullptr, "Puts the stored name back into the entry."},
    {"player_name_set_direct", "name", nullptr, "Sets the player name (at most 32 bytes) without an entry."},
    {"edit", "dest, title, initial, limit", "1 confirmed, 0 cancelled",
     "Asks for a free text in a modal dialog with a counter against limit; \\n in the initial text breaks the line. "
     "The confirmed text goes into the string register."},
    {"tips_csv_read", "file, flag_file", "the number of terms, 0 on error",
     "Loads the glossary (key, reading, two texts per term) and its seen-flags."},
    {"tips_csv_get", "index, field, dest", "the term's number, or its kana row (4) or flags (5, 6)",
     "Appends field 0..3 of a term to a string register, or reads its kana row or a flag."},
    {"tips_csv_search", "key", "the index of the term, -1 when none", "Finds a term by its key."},
    {"tips_csv_sort", "", nullptr, "Sorts the glossary by reading."},
    {"tips_acc_set", "index, which, value", "0, -1 for an index outside the table",
     "Sets a term's first (which 0 or 5) or second (1 or 6) flag."},
    {"tips_acc_save", "", nullptr, "Writes the flags to the flag file, replacing it whole."},
    // ---- mathematics
    {"random", "min, max", "a random number from min to max", "Draws a random number; an empty range gives min."},
    {"abs", "value", "its absolute value", "The absolute value."},
    {"sin", "x", "sin(x) in fixed point", "The sine of x / 10000 radians, times 10000."},
    {"cos", "x", "cos(x) in fixed point", "The cosine of x / 10000 radians, times 10000."},
    {"tan", "x", "tan(x) in fixed point", "The tangent of x / 10000 radians, times 10000."},
    {"atan", "x", "atan(x) in fixed point", "The arc tangent of x / 10000 in radians, times 10000."},
    {"log", "x", "ln(x) in fixed point", "The natural logarithm of x / 10000, times 10000."},
    {"log10", "x", "log10(x) in fixed point", "The decimal logarithm of x / 10000, times 10000."},
    {"pow", "base, exponent", "the power in fixed point", "base / 10000 to the power exponent / 10000, times 10000."},
    {"sqrt", "x", "the root in fixed point", "The square root of x / 10000, times 10000."},
    {"mul", "a, b", "the product in fixed point", "(a / 10000) times (b / 10000), times 10000."},
    {"div", "a, b", "the quotient in fixed point",
     "(a / 10000) divided by (b / 10000), times 10000; a division by 0 gives -2147483648."},
    // ---- system queries and the rest of category 18
    {"app_exec", "file", nullptr,
     "Opens an http(s) page, or an html, txt, pdf or picture file of the game folder, with the desktop's opener; "
     "anything else is refused (logged), and a headless run opens nothing."},
    {"is_debug", "", "1 in debug mode, else 0", "Tells whether the game runs in debug mode."},
    {"set_window_title", "text", nullptr, "Sets the window's title (0x0FFFFFFF: keeps it); the script yields."},
    {"get_time_10ms", "", "the frame's time in 10 ms", "Reads the clock in hundredths of a second."},
    {"get_reserved_flag", "", "0", "Always 0."},
    {"is_tweet", "", "0", "Not offered: fails (logged)."},
    {"twitter", "a, b", nullptr, "Not offered: fails (logged)."},
    {"result_tweet", "", "-1", "Not offered: fails (logged)."},
    {"get_tweet_key", "a, b", nullptr, "Not offered: fails (logged)."},
    {"set_tweet_key", "a, b", nullptr, "Not offered: fails (logged)."},
    {"tweet_authorize", "", nullptr, "Not offered: fails (logged)."},
    {"is_network", "", "1 LAN, 2 WAN, 0 none", "Tells whether the machine is online."},
    {"is_touch", "", "1 when a touch device is ready, else 0", "Tells whether the player can touch the screen."},
    {"touch_enable", "on", nullptr, "on 0 ignores touch input; anything else takes it."},
    {"get_max_texture_width", "", "the widest picture the device takes, 0 without 3D", "A device limit."},
    {"get_max_texture_height", "", "the tallest picture the device takes, 0 without 3D", "A device limit."},
    {"is_texture_pow2", "", "1 when pictures must be powers of two, else 0", "A device limit."},
    {"is_3d", "", "1 when drawing is 3D, else 0", "Tells how the device draws."},
    {"get_memory_status", "kind, temp_index", "the amount in MiB, low 32 bits",
     "kind 1 total and 2 free memory, 3 and 4 page file, 5 and 6 address space, 7 extended; the high 32 bits go to "
     "TempMemory[temp_index] unless it is -1."},
    {"get_disk_free", "kind, temp_index", "the amount in MiB, low 32 bits",
     "Of the save folder's disk: kind 0 free to the player, 1 total, 2 free; high bits as get_memory_status."},
    {"get_os_version", "kind", "the field",
     "kind 0 major, 1 and 5 minor, 2 build, 3 platform, 4 service pack, 6 suite, 7 product type, 8 edition."},
    {"get_adapter_info", "kind, adapter", "the value, 0 without 3D",
     "kind 0 the number of displays; 1, 2, 3 the display's width, height and refresh rate."},
    {"set_touch_mode", "on", nullptr, "on not 0: a tap also acts as a click."},
    {"is_touch_mode", "", "1 when taps click, else 0", "Reads set_touch_mode."},
    {"gesture_call_set", "code, target", "1 for codes 3..7, else 0",
     "The routine (target: a code offset) a gesture runs: 3 zoom, 4 pan, 5 rotate, 6 two-finger tap, 7 press and "
     "tap; it returns with ret to where the script was."},
    {"gesture_call_reset", "code", "1 for codes 3..7, else 0", "Takes a gesture's routine away."},
    {"get_gesture_info", "kind", "the value",
     "Of the last gesture: kind 0 its argument, 1 and 2 its x and y, 3 its sequence, 4 its instance."},
    {"set_pow", "value", nullptr, "Keeps value & 0xFF for the platform; nothing depends on it."},
    {"get_texture_memory", "", "the device's texture memory in MiB, 0 without 3D", "A device limit."},
    {"get_state_flags", "", "1 when save thumbnails are made mosaic", "Reads the thumbnail mosaic settings."},
    {"set_reserved_word", "value", nullptr, "Keeps a word nothing reads."},
    {"get_global_flag", "", "the global flag", "A flag of this run, 0 at start and never saved."},
    {"set_global_flag", "on", nullptr, "Sets the global flag to 1 (on not 0) or 0."},
    {"get_tick", "", "the clock in ms", "Reads the clock now."},
    {"sleep_ms", "ms", nullptr, "Stops the frame for ms (at most 10 s)."},
    {"get_alloc_count", "", "the platform's live memory blocks", "A debugging count."},
    {"begin_skip", "", nullptr, "From now on an advance press is kept until end_skip or get_begin_skip_keystate."},
    {"end_skip", "", nullptr, "Ends begin_skip."},
    {"get_begin_skip_keystate", "", "the presses kept since begin_skip, 0 when it is off",
     "Tells whether the player pressed to skip."},
    {"get_change_window_mode_time", "", "the time of the last window mode change, 0 for none", "Reads the clock "
     "time of the last switch between window and full screen."},
    {"messagebox_ex", "text, caption, flags", "the button pressed",
     "Shows a message box with the Windows flag word's buttons and icon; the frame waits."},

    // ---- run
    {"run", "effect, time, param", nullptr,
     "Shows what the layer commands prepared through screen transition effect 0..100 lasting time ms; the script "
     "waits for it."},
    {"run_no_wait", "", nullptr,
     "Shows what the layer commands prepared at once; layer transitions play on while the script goes on."},
    {"run_stack", "on", nullptr,
     "on not 0 collects run and run_no_wait until run_stack 0, which performs the last of them."},

    // ---- screen effects
    {"effect_stop", "mask, time", nullptr,
     "Stops the effects of mask (1 shake, 4 snow, 8 sakura, 16 raster), fading or decaying over time ms."},
    {"shake", "direction, amplitude, ms, flags", nullptr,
     "Shakes layers 0..63 (direction 0 up and down, 1 sideways, 2 both) for ms, the script waiting; -1 endless. "
     "flags 1 shakes the message window's base too, 2 one offset for all."},
    {"flush", "red, green, blue, ms", nullptr, "Covers the screen with one colour for ms while the script waits."},
    {"snow", "picture, mode, wind, count", nullptr, "Lets count (1..255) snowflakes fall, drifting by wind."},
    {"sakura", "picture, mode, wind, count", nullptr,
     "Lets count (1..127) petals fall, cut from a sheet of 8 frames per row."},
    {"raster", "layer, amplitude, period, ms", nullptr,
     "Waves the screen from the layer back, in hundredths of pixels, fading in over ms."},

    // ---- layer raster effects
    {"fx_effect_cls", "layer", nullptr, "Removes the layer's wave at once."},
    {"fx_raster_stop", "layer, time", nullptr, "Fades the layer's wave out over time ms."},
    {"fx_effect_wait", "layer", nullptr, "Waits until the layer's wave has faded out."},
    {"fx_raster_start", "layer, amplitude, period, ms", nullptr,
     "Waves the layer's picture, in hundredths of pixels, fading in over ms."},

    // ---- actions
    {"action_run", "slot, time", nullptr,
     "Runs the steps built in action slot 0..15 (-1: the active slot) for at most time ms while the script goes on; "
     "a running slot is left as it is. With effects off or while skipping, the steps take their final values at "
     "once."},
    {"action_sync_run", "slot, time", nullptr,
     "Runs an action slot as action_run does and holds the script until the slot ends; time 0, effects off or any "
     "skip end it at once."},
    {"action_loop_run", "slot, count", nullptr,
     "Runs an action slot count times over (-1 or 0: until it is cleared)."},
    {"action_clear", "slot", nullptr,
     "Ends an action slot (its steps take their final values, or stay where they are after set_action_stop) and "
     "empties it."},
    {"action_sync_wait", "slot", nullptr, "Ends the frame; the script goes on at the next command in the next one."},
    {"action_straight", "line, image, dx, dy, dz, time", nullptr,
     "Adds a step to line 0..59 of the active action slot: the picture moves by (dx, dy, dz) in time ms."},
    {"action_movepos", "line, image, position, ease, time", nullptr,
     "Adds a step that moves the picture to a standing position code along an easing curve."},
    {"action_shake", "line, image, mode, amplitude, time", nullptr, "Adds a step that shakes the picture."},
    {"action_alpha_fade", "line, image, alpha, time", nullptr,
     "Adds a step that changes the picture's opacity by alpha."},
    {"action_wait", "line, time", nullptr, "Adds a step that holds the line for time ms."},
    {"action_rotate", "line, image, rx, ry, rz, time", nullptr,
     "Adds a step that turns the picture by (rx, ry, rz) degrees."},
    {"action_scale", "line, image, percent, time", nullptr, "Adds a step that scales the picture by percent."},
    {"action_push", "", nullptr,
     "Puts the running active slot aside (a copy held before goes back to its slot first) and empties it for a new "
     "action."},
    {"action_pop", "", nullptr,
     "Ends what the slot put aside holds now and lets the held action go on there; the time spent aside counts."},
    {"action_decele", "line, image, dx, dy, dz, time", nullptr, "Adds a move that slows down towards its end."},
    {"action_accele", "line, image, dx, dy, dz, time", nullptr, "Adds a move that speeds up towards its end."},
    {"action_sound", "line, channel, loop, fade, time", nullptr,
     "Adds a step that plays the sound effect loaded on channel 0..15, looping and fading in as asked."},
    {"action_shake2", "line, image, mode, amplitude, period, time", nullptr,
     "Adds a step that swings the picture with the given amplitude and period (ms)."},
    {"action_animation", "line, image, x, y, time", nullptr,
     "Adds a step that shows the part of the picture at (x, y) and holds the line for time ms."},
    {"action_animation_ex", "line, image, left, top, width, height, time", nullptr,
     "Adds a step that shows a rectangle of the picture and holds the line for time ms."},
    {"action_scale_ex", "line, image, ease, percent, time", nullptr,
     "Adds a step that scales the picture by percent along an easing curve."},
    {"action_rotate_ex", "line, image, ease, rx, ry, rz, time", nullptr,
     "Adds a step that turns the picture along an easing curve."},
    {"set_active_action", "slot", "the previous active slot",
     "Makes action slot 0..15 the one the step commands build in."},
    {"get_active_action", "", "the active slot", "Reads the slot the step commands build in."},
    {"action_run_all", "time", nullptr, "Runs every idle action slot as action_run does."},
    {"action_sync_run_all", "time", nullptr,
     "Runs every idle action slot as action_sync_run does; the script goes on when the last of them ends."},
    {"action_loop_run_all", "count", nullptr, "Runs every idle action slot as action_loop_run does."},
    {"action_clear_all", "", nullptr, "Ends and empties every action slot."},
    {"action_straight2", "line, image, dx, dy, dz, time", nullptr,
     "Adds a move by (dx, dy, dz) that also moves the picture's exact position."},
    {"set_action_clear", "slot", nullptr, "Ends and empties an action slot when the current message goes on."},
    {"action_move_rect", "line, image, ease, left, top, right, bottom, time", nullptr,
     "Adds a step that moves the edges of the picture's shown rectangle along an easing curve."},
    {"action_color", "line, image, red, green, blue, time", nullptr,
     "Adds a step that changes the picture's colour by (red, green, blue)."},
    {"action_circle_keep", "line, image, angle_x, angle_y, radius_x, radius_y, angle_change_x, angle_change_y, "
     "radius_change_x, radius_change_y, time, ease", nullptr,
     "Adds a step that moves the picture round an ellipse (angles in 1/512 turn) and keeps it where it ends."},
    {"action_circle", "line, image, angle_x, angle_y, radius_x, radius_y, angle_change_x, angle_change_y, "
     "radius_change_x, radius_change_y, time, ease", nullptr,
     "Adds the same circling step; the picture goes back to its place afterwards."},
    {"action_set_mask", "line, from, mask, to, time", nullptr,
     "Adds a wipe that reveals the to picture through a mask picture."},
    {"is_action_run", "slot", "1 running, 0 not", "Whether an action slot (-1: the active one) runs."},
    {"action_set_mask_out", "line, from, mask, to, time", nullptr,
     "Adds a wipe that hides the to picture through a mask picture."},
    {"action_graph_show", "line, layer, time", nullptr, "Adds a step that shows a layer."},
    {"action_graph_hide", "line, layer, time", nullptr, "Adds a step that hides a layer."},
    {"action_set_alpha", "line, image, alpha, time", nullptr,
     "Adds a step that holds the picture's opacity at alpha for time ms."},
    {"action_straight_decele", "line, image, dx1, dy1, dz1, time1, dx2, dy2, dz2, time2", nullptr,
     "Adds a straight move followed by a move that slows down; it lasts time1 + time2 ms."},
    {"set_action_stop", "slot, on", nullptr,
     "on not 0: when the slot ends, its running steps stay where they are and the rest are dropped."},
    {"action_ease_move", "line, image, dx, dy, dz, ease, time", nullptr,
     "Adds a move by (dx, dy, dz) along an easing curve."},
    {"action_ease_fade", "line, image, alpha, ease, time", nullptr,
     "Adds an opacity change along an easing curve."},
    {"action_wait_random", "line, a, b", nullptr,
     "Adds a wait of a random time from the smaller to below the larger bound (0 when they are equal or one is "
     "negative)."},
    {"is_action_layer", "image", "1 or 0", "Whether a running action slot moves, shakes or circles the picture."},

    // ---- buttons
    {"btn_init", "group, sound1, sound2", nullptr,
     "Sets button group 0..15 up; sound1 plays when the mouse comes onto a button, sound2 on a click "
     "(0x0FFFFFFF: none)."},
    {"btn_uninit", "group", nullptr, "Takes a group and its buttons away; no mouse-off routine runs."},
    {"btn_set", "group, number, picture, click, mouse_on, mouse_off, reaction", nullptr,
     "Makes button 0..127 of a group from a picture (a strip of normal, hover and pressed cells), with the labels "
     "of its click, mouse-on and mouse-off routines (0: none); it shows at the next run."},
    {"btn_hide", "group, number", nullptr, "Hides a button at the next run."},
    {"btn_show", "group, number", nullptr, "Shows a button at the next run."},
    {"btn_release", "group, number", nullptr,
     "Deletes a button (-1: every button of the group); a hovered one runs its mouse-off routine."},
    {"btn_lock", "group, time", nullptr,
     "Keeps a group's buttons from reacting for time ms; 0 until btn_unlock."},
    {"btn_unlock", "group", nullptr, "Lets a locked group react again."},
    {"btn_mode", "on_release", nullptr, "on_release not 0: a click counts when the button is released, not pressed."},
    {"btn_set_ex", "group, number, picture, click, mouse_on, mouse_off, reaction, x, y, p, q, width, height", nullptr,
     "As btn_set, placing the button at (x, y) with a shown size of width by height; p and q are only logged."},
    {"btn_set_invalid_time", "time", nullptr, "No button reacts for the next time ms."},
    {"btn_run_skip", "on", nullptr, "on not 0: the buttons and system buttons are not looked at until it is 0."},
    {"btn_blt", "group, number, layer, click, mouse_on, mouse_off, reaction, unused1, unused2, width, height", nullptr,
     "Makes a button from a copy of a layer's picture, showing its top-left width by height cell, shown at once; "
     "it is not saved."},
    {"btn_set_pos", "group, number, x, y", nullptr, "Moves a button to (x, y)."},
    {"btn_set_rect", "group, number, width, height, pitch_x, pitch_y", nullptr,
     "Shows the top-left width by height of a button's picture, its cells pitch_x by pitch_y apart."},
    {"btn_set_alpha", "group, number, alpha", nullptr, "Sets a button's opacity 0..255."},
    {"btn_get_alpha", "group, number", "alpha", "A button's opacity; -1 when there is no button."},
    {"btn_get_pos", "group, number, variable_x, variable_y", nullptr,
     "Writes a button's position to two TempMemory words (-1: not written)."},
    {"btn_get_wh", "group, number, n", "1 or 0",
     "Writes x, y, shown width, shown height, picture width and picture height to TempMemory words n..n+5 "
     "(n 0..120)."},
    {"btn_set_child", "group, parent, child, x, y", nullptr,
     "Makes a button follow another of its group at offset (x, y); parent -1 lets it go."},
    {"btn_is_lock", "group", "1 or 0", "Whether a group is locked; -1 for a bad group."},
    {"btn_is_processing", "group", "1 or 0",
     "Whether a press is held on a group's button or its click sound plays; group -1: any group."},
    {"btn_onmouse_clear", "group", nullptr, "Ends a group's hover, running the hovered button's mouse-off routine."},
    {"btn_get_push", "group", "number", "The button whose click routine ran last; -1 for a bad group."},
    {"btn_get_onmouse", "group", "number", "The button whose mouse-on routine ran last; -1 for a bad group."},
    {"btn_get_offmouse", "group", "number", "The button whose mouse-off routine ran last; -1 for a bad group."},
    {"btn_on_check", "group, number", "1 or 0", "Whether any button of the group is clicked this frame."},
    {"btn_get_onmouse_btn_no", "group", "number", "The button under the mouse, disabled ones included; -1 for none."},
    {"btn_enable", "group, number, enable", nullptr,
     "enable 0 disables a button (-1: every button of the group) so that it no longer reacts; any other value "
     "enables it."},
    {"btn_set_state", "group, number, state, cell", nullptr,
     "Enables (state not 0) or disables a button's reactions and sets the cell its looks start from."},
    {"btn_set_hit", "group, number", nullptr, "The button counts as clicked in the next frame."},
    {"btn_set_toggle", "group, number, value", nullptr,
     "Keeps value as the group's toggle value and shows the button's cells from value x 3 at the next run."},
    {"btn_get_toggle", "group, number", "toggle value", "The group's toggle value; 0 for a missing button."},
    {"btn_expansion", "group, number, style", nullptr,
     "Marks a button of the message window's kinds: 1, 2, 3; 4 name, 8 and 9 record, 10 voice (a negative "
     "number clears the style)."},
    {"btn_link", "group, a, b", nullptr, "Links buttons a and b of a group to each other."},
    {"btn_get_link", "group, number", "linked button", "The number of the button linked to this one."},
    {"btn_set_tips", "group, number, id", nullptr, "Keeps a tips id with a button."},
    {"btn_get_tips", "group, number", "tips id", "The tips id kept with a button."},
    {"btn_slide_get", "group, number, max, axis, step", "position",
     "Moves a slider button after the mouse within 0..max on axis 0 (x) or 1 (y); step not 0 snaps the y "
     "position to a hundredth of the range."},
    {"btn_slide_set", "group, number, a, axis, b", nullptr,
     "Puts a slider button at a percent of b on axis 0 (x) or any other (y)."},
    {"btn_slide_begin", "group, number", nullptr, "Starts a slider drag while the click is held."},
    {"btn_slide_end", "group, number", "-1 or 0",
     "0 (the script goes on in the next frame) while the drag's click is held, -1 once it is released."},
    {"btn_set_anim", "group, number, program, deferred", nullptr,
     "Runs the animation program program.ani on a button: at the next run when deferred is not 0, else now."},
    {"btn_anim_clear", "group, number", nullptr, "Ends the animation program of a button."},
    {"btn_anime_is", "group, number", "1 or 0", "Whether a button has an animation program."},
    {"btn_anime_get_status", "group, number", "state", "The state of a button's animation program, 0 none."},
    {"btn_anime_finish", "group, number", nullptr, "Stops a button's animation program, dropping its result."},

    // ---- skip and auto modes
    {"skip_set", "on", nullptr,
     "Switches skip mode (the low byte of on); it does not start on a text not read yet unless unread text is "
     "skipped too, and then posts engine message 1 with 0."},
    {"skip_is", "", "the skip mode", "Reads skip mode."},
    {"auto_set", "on", nullptr, "Switches auto mode: messages end by themselves after the voice and a delay."},
    {"auto_is", "", "the auto mode", "Reads auto mode."},
    {"auto_set_time", "time", nullptr, "Sets the auto-mode delay factor, 0..100 (larger values give 100)."},
    {"auto_get_time", "", "the auto-mode delay factor", "Reads the auto-mode delay factor."},
    {"set_skip_unread", "on", nullptr, "on not 0: skip mode passes text not read yet too; kept in the system data."},
    {"get_skip_unread", "", "the skip-unread setting", "Reads whether skip mode passes text not read yet."},
    {"scene_skip", "to_choice", nullptr,
     "Runs the script on at once, without stopping at messages or waits, until the first text not read yet "
     "(to_choice 0) or else a choice, cancel_scene_skip or the end of the code."},
    {"cancel_scene_skip", "", nullptr,
     "Ends a running scene skip and rebuilds the state it reached from a snapshot taken here."},
    {"history_skip", "position", nullptr,
     "Runs the script on, without stopping at messages or waits, until it reaches the script position."},
    {"cancel_history_skip", "", nullptr,
     "Ends a running history skip and rebuilds the state it reached from a snapshot taken here."},
    {"is_history_skip", "", "1 or 0", "Whether a history skip runs."},
    {"adv_skip_set", "", "the advance bits",
     "Reads the advance bits: 1 skip mode, 4 skip key held, 8 advance this frame; 0xFFFFFFDF during a scene skip, "
     "0xFFFFFFEF during a history skip."},

    // ---- history window
    {"history_init", "name_x, name_y, text_x, text_y, mark_x, mark_y, gap, colour, hover_colour", nullptr,
     "Sets the rows' layout (name, text and voice-mark offsets, the gap between rows) and their colours; the page "
     "becomes the whole screen and the voice mark goes off."},
    {"history_begin", "", nullptr, "Opens the history window with the newest line at the bottom of the page."},
    {"history_end", "", nullptr, "Closes the history window and takes its rows away."},
    {"history_get_count", "", "the lines in the backlog", "Reads how many lines the backlog holds, 0..128."},
    {"history_set_top", "top", nullptr,
     "Shows the page with line top (0 the newest) at the bottom; a top past the lines leaves the page empty."},
    {"history_get_height", "", "the content height", "Reads the height of all lines, as history_begin measured it."},
    {"history_update", "", nullptr,
     "Once a frame while open: highlights the voiced row under the mouse and replays its voice on a click."},
    {"history_get_top", "", "the top line", "Reads the line at the bottom of the page."},
    {"history_get_top_max", "", "the largest top",
     "Reads the top at which the oldest lines fill the page; 0 when all lines fit."},
    {"history_get_page_count", "", "the rows shown", "Reads how many rows the page shows."},
    {"history_set_rect", "left, top, right, bottom", nullptr, "Sets the page's rectangle."},
    {"history_clear", "", nullptr, "Empties the backlog and switches its recording on."},
    {"history_set", "picture", nullptr, "Shows the picture as a voice mark beside voiced rows."},
    {"history_set_face", "on, x, y", nullptr, "Switches face buttons on or off and sets their offset."},
    {"history_face_enable", "on", nullptr,
     "Lets lines added from now on have face buttons (0: not), when face buttons are on."},
    {"history_set_face_button", "group, sound, label", nullptr,
     "Face buttons go into button group 1..15 with the group's sounds and the sound; a click runs label."},
    {"history_release_button_sound", "", nullptr, "Frees the face buttons' sounds."},
    {"history_set_face_call", "label", nullptr, "Sets the routine a click on a face button runs."},
    {"history_set_face_sound", "sound", nullptr, "Loads the face sound (0: none)."},
    {"history_set_face_sound_release", "", nullptr, "Stops and frees the face sound."},
    {"history_get_text", "line, name_register, voice_register, text_register", "the line's script position",
     "Copies line 0..127's name, voice and text into three string registers; other values fail with 0."},
    {"history_get_file_no", "line", "the history file number", "Reads the history file of line 0..127."},
    {"history_set_jump_button", "group, picture, label, mouse_on_label, end_label", nullptr,
     "With jump buttons on, rows get a button of the picture in the group; end_label runs when a history skip "
     "reaches its line."},
    {"history_clear_jump_button", "", nullptr, "Rows get no jump buttons any more."},
    {"history_enable_jump_button", "on, x, y", nullptr,
     "Switches jump buttons (and the writing of history files) on or off and sets their offset."},
    {"history_set_row_icon", "on, picture, x, y", nullptr, "Shows the picture beside every row, at the offset."},

    // ---- window mode
    {"set_window_mode", "mode", nullptr,
     "Switches the window to full screen (mode 1) or windowed (0) and keeps the mode in the system data."},
    {"get_window_mode", "", "the window mode",
     "Reads the window mode kept in the system data: 1 full screen, 0 windowed."},

    // ---- window, display and cursor
    {"set_effect_enable", "on", nullptr, "Switches the screen effects on or off; kept in the system data."},
    {"is_effect_enable", "", "1 when the screen effects are on", "Reads the effect switch."},
    {"change_window_size", "width, height", nullptr,
     "Sets the windowed client size (1..16384 each); a full-screen window takes it when it goes back to a window."},
    {"change_aspect_mode", "mode", nullptr,
     "How the screen fills the window: 0 fit with bars, 1 stretch, 2 whole-number scale, 3 fill and cut off; other "
     "modes are refused."},
    {"aspect_position_enable", "on", nullptr, "Keeps the aspect-position switch in the system data."},
    {"is_aspect_position_enable", "", "the aspect-position switch", "Reads the aspect-position switch."},
    {"get_aspect_mode", "", "the aspect mode", "Reads the aspect mode, 0..3."},
    {"get_monitor_size", "width_variable, height_variable", nullptr,
     "Writes the width and height of the monitor under the centre of the window into TempMemory words (-1: not "
     "written)."},
    {"get_window_pos", "x_variable, y_variable", nullptr,
     "Writes the window's place on the desktop into TempMemory words (-1: not written)."},
    {"get_system_metrics", "index", "the metric, 0 for an index not known",
     "A display metric: 0/1 the primary monitor's size, 16/17 its work area, 76..79 all monitors, 80 their count."},
    {"set_system_path", "field", "1, or 0 when the field's archives cannot be set up",
     "Drops the registered archives and registers those of field 0.. of data/archive.dat."},
    {"set_allmosaicthumbnail", "on", nullptr, "on not 0: save thumbnails are made all mosaic; kept in the system data."},
    {"enable_window_change", "on", nullptr, "Allows (on not 0) or forbids switching between window and full screen."},
    {"is_enable_window_change", "", "1 when the window mode may change", "Reads the window-change switch."},
    {"is_active", "", "1 when the game window has the focus", "Tells whether the game window is active."},
    {"get_exe_run_mode", "", "the run mode", "The edition the game started as: 0 plain, 1 download, 2 trial, 3/4 "
     "without window switching."},
    {"set_cursor", "picture, hot_x, hot_y", nullptr,
     "Shows the .tga picture as the mouse cursor with its hot spot; 0x0FFFFFFF brings the system arrow back. A "
     "picture that does not load keeps the cursor."},
    {"set_hide_cursor_time", "ms", nullptr,
     "Hides the mouse cursor after ms without movement (0: never); kept in the system data."},
    {"get_hide_cursor_time", "", "the hide time in ms", "Reads the cursor hide time."},

    // ---- input
    {"get_mouse_pos", "x_variable, y_variable", nullptr,
     "Writes the mouse position in screen pixels (-1 outside) into TempMemory words (-1: not written)."},
    {"set_cursor_pos", "x, y", nullptr, "Moves the mouse cursor to a screen pixel."},
    {"get_pull_key", "", "the keys released this frame", "Reads the key bits that went up this frame."},
    {"get_on_key", "", "the keys held", "Reads the key bits held now."},
    {"get_push_key", "", "the keys pressed this frame", "Reads the key bits that went down this frame."},
    {"get_push_key_total", "", "every key pressed since the last clear", "Reads the pushed-keys total."},
    {"clear_push_key_total", "", nullptr, "Empties the pushed-keys total."},
    {"input_clear", "", nullptr,
     "Drops this frame's input, restarts the key repeat and cancels a forced advance of the message."},
    {"get_async_key", "virtual_key", "1 while the key is down and the window active, else 0",
     "Asks the keyboard about a Windows virtual-key code."},
    {"key_canncel", "mask, extended_mask", nullptr,
     "Key bits of mask (saved with the game) and of the extended word vanish from the input until the next call."},

    // ---- fonts
    {"load_font", "file", nullptr, "Loads a font file (\".dat\" added without an extension) as font type 2."},
    {"unload_font", "", nullptr, "Frees the loaded font file."},
    {"load_font_ex", "picture", nullptr, "Loads the .tga picture font whose 16-column cells %n units draw."},
    {"set_font_type", "type", nullptr, "Font type: 0 gothic, 1 mincho, 2 the loaded font file."},
    {"get_font_type", "", "the font type", "Reads the font type."},
    {"set_font_size", "size", "the size before", "Sets the font size in pixels."},
    {"get_font_size", "", "the font size", "Reads the font size."},
    {"set_font_effect", "effect", nullptr, "Font effect: 0 plain, 1 edge, 2 shadow, 3 wide edge."},
    {"get_font_effect", "", "the font effect", "Reads the font effect."},
    {"set_font_color", "colour, edge_colour", nullptr, "Sets the text and edge colours (0xRRGGBB)."},
    {"get_font_color", "which", "the colour", "Reads the text colour (which 0) or the edge colour (which not 0)."},

    // ---- memory stack and return list
    {"push", "", nullptr, "Saves TempMemory words 0..255 on the memory stack (32 frames)."},
    {"pop", "", nullptr, "Puts the top memory-stack frame back into TempMemory words 0..255."},
    {"lpush", "label", nullptr, "Pushes a return to the label on the return list."},
    {"lpop", "count", nullptr,
     "Takes count return entries (0: one) off the return list, so the next ret leaves that many routines at once; "
     "a negative count is refused."},
    {"lsize", "", "the number of return entries", "Reads how many returns the return list holds."},
    {"clear_work_area", "", nullptr, "Zeroes UserMemory."},

    // ---- clock
    {"get_local_date", "year_variable, month_variable, day_variable", nullptr,
     "Writes today's year, month and day into TempMemory words."},
    {"get_date_number", "", "yyyymmdd", "Today's date as one number, as 20240315."},
    {"get_time_number", "", "hhmmssmmm", "The time of day as one number, as 134501250 for 13:45:01.250."},

    // ---- debug
    {"debug_print", "text", nullptr, "In debug mode prints the text in the output channel."},
    {"messagebox", "text", nullptr, "Shows the text in a message box and waits until it is closed."},
    {"set_window_text", "text, mode", nullptr,
     "Marks a scene point (a snapshot and a history file); in debug mode the title shows the scene, after the "
     "product name unless mode is 1 (0x0FFFFFFF: the product name alone)."},
    {"debug_access_all", "", nullptr, "Marks every File.dat file used and new."},
    {"debug_output", "format, a1, a2, a3, a4, a5, a6, a7", nullptr,
     "In debug mode prints the format with %d, %x, %t, %f and %<width>d conversions in the output channel."},
    {"debug_window_set_state", "state", "the state before", "Shows and hides the debug windows by their bits."},
    {"debug_window_get_state", "", "the debug windows shown", "Reads which debug windows show."},
    {"get_ebp", "", "the frame base", "Reads the frame base register."},
    {"get_stack_point", "", "the value-stack count", "Reads how many values the stack holds."},
    {"set_stack_point", "count", nullptr, "Sets the value-stack count, 0..64; other counts are refused."},
    {"debug_break", "", nullptr, "Dumps the position, stack, frame base, buttons and returns in the history channel."},
    {"set_ebp", "value", nullptr, "Sets the frame base register."},
    {"get_stack_count", "", "the value-stack count", "The same as get_stack_point."},
    {"debug_nop", "", nullptr, "Does nothing."},
    {"debug_output_log", "format, a1, a2, a3, a4, a5, a6, a7", nullptr,
     "As debug_output, in the error log."},
    {"debug_output_history", "format, a1, a2, a3, a4, a5, a6, a7", nullptr,
     "As debug_output, in the history channel."},
    // ---- movies
    {"movie_play", "file, flags", nullptr,
     "Plays file.wmv, else file.mpg (any extension given is dropped) full screen; the script goes on in the frame "
     "after it ends. Flags bit 0: a click or an advance key ends it. Nothing plays while fast-forwarding or with "
     "MOVIESKIP."},
    {"msp_set", "file, layer, x, y, z, loop, start_ms, end_ms", "1 when it plays, else 0",
     "Loads a movie into a layer as sp_set_ex does and plays it; loop not 0 repeats from start_ms at end_ms (0: the "
     "end)."},
    {"msp_cls", "layer", nullptr, "Clears a movie sprite's layer, as sp_cls."},
    {"msp_wait", "layer", nullptr,
     "Switches the movie sprite's looping off and holds the script until it ends, a skip or click comes, or the "
     "layer is cleared."},
    {"msp_lock", "layer", nullptr, "Freezes the movie sprite's picture; its clock runs on."},
    {"msp_unlock", "layer", nullptr, "Shows the movie sprite's current picture again."},
    {"msp_play", "layer, loop", nullptr, "Plays the layer's movie sprite again from its loop start."},
    {"msp_stop", "layer", nullptr, "Stops the layer's movie sprite."},
    {"movie_set_volume_type", "type", nullptr, "0: movie sound follows the movie volume; 1: the BGM volume."},
    {"movie_set_volume", "volume", nullptr, "Sets the movie volume, 0..100, kept in the system data."},
    {"movie_get_volume", "", "the movie volume, 0..100", "Reads the movie volume."},
    {"movie_mute", "mute", nullptr, "Mutes (not 0) or unmutes the movie sound, kept in the system data."},
    {"msp_get_state", "layer", "1 playing, 3 looping, 4 ended, 0 stopped or no movie; -1 for an empty layer",
     "The layer's movie sprite's state."},
    {"msp_set_volume", "layer, volume", "1, 0 for no movie sprite, -1 for an empty layer",
     "Sets the movie sprite's own volume, 0..100."},

    // ---- system buttons
    {"system_btn_set", "slot, label, held", nullptr,
     "Binds slot 0..31 to a routine (label 0: none): 0 right click, 1 and 2 the wheel down and up, 3 click, 4..12 "
     "F1..F9, 13..15 page up, page down, backspace, 16 escape, 17..20 the arrows, 21..31 with no input of their own; held not 0 "
     "also fires while the key is held."},
    {"system_btn_release", "slot", nullptr, "Frees a system button (0xFFFF: all of them)."},
    {"system_btn_enable", "slot, on", nullptr, "Switches a system button on or off (0xFFFF: all of them)."},

    // ---- script thread
    {"create_thread", "label", nullptr,
     "Makes a routine the script thread: it runs at the start of every frame, before the buttons and the main "
     "script, until its ret; label 0 is the start of the code."},
    {"exit_thread", "", nullptr, "Ends the script thread; create_thread makes a new one."},
    {"enable_thread", "on", "the old setting", "Lets the script thread run each frame (on not 0) or holds it."},
    {"get_thread", "", "the label number", "The label number create_thread was given."},
    {"get_script_thread_id", "", "who runs",
     "Who runs this code: 0 the main script, 1 the script thread, 2 a button routine, 3 a system-button routine, "
     "4 an async_begin block."},

    // ---- waits
    {"wait", "time, skippable", nullptr,
     "Holds the script for time ms (-1: until wait_clear, or with skippable not 0 until any advance input or "
     "skip); skippable not 0 also ends it on any advance input. Refused in the script thread."},
    {"wait_click", "time_out", nullptr,
     "Waits for a click through the message window, with its wait icon; -1 waits for ever, else the time-out in "
     "ms, in auto mode no earlier than the auto time."},
    {"wait_sync_begin", "", nullptr, "Marks the start of a time line for wait_sync."},
    {"wait_sync", "time", nullptr, "Holds the script until time ms after wait_sync_begin, at least one frame."},
    {"wait_sync_end", "", nullptr, "Forgets the time line of wait_sync_begin."},
    {"wait_next_frame", "", nullptr, "Ends the script's frame."},
    {"wait_clear", "", nullptr,
     "Ends a running wait and lets a held message or click wait go: every script point is dropped."},
    {"wait_click_no_anim", "time_out", nullptr,
     "Waits for any advance input without icon or window; -1 for ever (auto mode: until no voice plays), else "
     "the time-out in ms."},
    {"wait_sync_get_time", "", "ms since wait_sync_begin", "The time passed on the wait_sync time line."},
    {"wait_time_push", "", nullptr, "Parks the running wait, for a routine with waits of its own."},
    {"wait_time_pop", "", nullptr, "Brings the parked wait back; it goes on with its own start."},
    {"wait_get_time", "", "the running wait's time", "0 when no wait runs, -1 for one that waits for ever."},
    {"wait_is_clear", "", "1 when wait_clear broke a running wait", "The flag the next wait consumes."},

    // ---- engine messages
    {"create_message", "label", nullptr,
     "Names the message routine and forgets every message posted before: the frame after the engine posts a "
     "message the routine runs before anything else (0: the window-mode key, with 1 when the window is windowed; "
     "1: skip mode refused or stopped at a text not read yet; 2: a choice opens (0) or is taken (1))."},
    {"get_message", "", "a message number or -1",
     "The lowest posted message, which is then taken; -1 when none is left."},
    {"get_message_param", "message", "its parameter",
     "The parameter of message 0..7, kept after get_message took it; 0 for any other number."},
};

// The width counts the indent too, so with the indent of 6 used below 94 columns are left for
// words. It is measured in bytes: a character such as those in get_save_time's description takes
// three in UTF-8, and such a line breaks a little sooner than it looks. It applies to the
// description and the returned value; the line with a command's name and arguments is not wrapped.
constexpr std::size_t kTextWidth = 100;  // columns of the plain listing

// Indexed by the category number itself, so the order is fixed: slot 4 must stay "Music" because
// commands of category 4 are headed by it. Slots 0 and 1 are empty placeholders that keep the
// numbers and the titles in step. A new category needs its title at its own number and a larger
// array size, which must stay above the catalogue's last category because CategoryTitle checks
// against that constant and not against this size.
constexpr const char* kCategoryTitles[24] = {
    "",
    "",
    "Text",
    "Layers and sprites",
    "Music",
    "Sound effects",
    "Choices",
    "Waits",
    "Buttons",
    "System and input",
    "Save and load",
    "Movies",
    "System buttons",
    "Voices",
    "Backlog",
    "Debug",
    "Screen effects",
    "Actions",
    "Files, strings and the interpreter",
    "Raster effects",
    "Mathematics",
    "Script thread",
    "Run",
    "Engine messages",
};

// Adds an "s" for every count but 1, so 0 gives "0 arguments", 1 gives "1 argument" and 3 gives "3
// arguments". It suits only words whose plural is formed that way.
std::string Plural(unsigned n, const char* word) { return std::to_string(n) + " " + word + (n == 1 ? "" : "s"); }

// The catalogue's commands grouped by category, in catalogue order.
std::map<unsigned, std::vector<const adv::CommandInfo*>> ByCategory() {
  // An ordered map with a numeric key is what puts the categories in rising order in both
  // references: 2 comes before 10, which keys held as text would turn round. A category gets its
  // entry when its first command is met, so one without commands has no group and therefore no
  // heading.
  std::map<unsigned, std::vector<const adv::CommandInfo*>> groups;
  // Appending keeps the catalogue's order inside each group. What is stored is the address of the
  // catalogue's own element, taken through a reference; with a loop variable held by value each
  // pointer would name a local that is gone after its turn. The groups own nothing, so the
  // catalogue's storage has to outlive them.
  for (const adv::CommandInfo& c : adv::CommandCatalogue()) groups[c.category].push_back(&c);
  // The caller gets its own map of borrowed pointers. Both writers call this afresh and use the
  // result directly in their loop, where the range-for keeps the temporary map alive until the
  // loop ends.
  return groups;
}

// Both references build their headings here, so they name a category alike: category 4 gives
// "Music (category 4)". A number outside the catalogue's range has an empty title and would give "
// (category N)" with a leading space; the numbers passed in come from the catalogue's own entries.
std::string Heading(unsigned category) {
  return std::string(CategoryTitle(category)) + " (category " + std::to_string(category) + ")";
}

// The cast matters for text outside ASCII: where char is signed such a byte is negative, and
// passing a negative value other than EOF to isalpha is undefined. The underscore is added by hand
// because isalpha does not accept it. Digits are left out, so a number does not begin an
// identifier.
bool IsIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
// The same test with digits allowed, for the characters after the first. It keeps names such as
// "log10" or "sp_peek8" in one piece once IsIdentStart has accepted their first letter. The cast
// to unsigned char is needed here for the same reason.
bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Accepts an "r" followed by one or more digits and nothing else: "r1" and "r12" pass, while "r",
// "run" and "r1x" do not. Only the spelling is looked at; the number is not checked against how
// many registers there are, so "r999" passes as well.
bool IsRegister(std::string_view s) {
  // The size test has to come first. It keeps s[0] from being read on an empty word, and it
  // rejects a lone "r", which would otherwise pass because all_of is true for an empty range of
  // digits.
  return s.size() >= 2 && s[0] == 'r' &&
         std::all_of(s.begin() + 1, s.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

// The words and punctuation of a line up to its comment; literals are skipped.
std::vector<std::string> LineWords(std::string_view line) {
  // Each word put in here has at least one character: a quote mark, an identifier or one other
  // character. CommandUses relies on that when it reads the first character of a word without
  // testing its length. The words are copies, so they do not depend on the source text afterwards.
  std::vector<std::string> words;
  // The byte position of the next character not yet looked at. Every branch below except the
  // comment's break moves it forward, which is what ends the loop. It may finish beyond the end of
  // the line, so it has to be compared with the size before each use as an index.
  std::size_t i = 0;
  while (i < line.size()) {
    // The kind of the word is decided from this one character. The order of the tests below is of
    // no weight for the result, because a semicolon, a quote mark, an identifier start and a blank
    // exclude one another.
    const char c = line[i];
    // Everything after the semicolon is dropped, so a command named in a comment is not taken for
    // a use. A semicolon inside a quoted literal does not get here, because the literal branch
    // steps over the whole literal at once.
    if (c == ';') break;
    // A literal is stepped over as a unit so that its contents cannot be mistaken for code: a
    // message text may hold semicolons, colons or the names of commands.
    if (c == '"') {
      // Steps past the opening quote; without this the search for the closing one would stop at
      // once on the same character. The search then moves two characters at a backslash, so an
      // escaped quote does not end the literal. For "a\"b" the position goes from 1 to 2, then
      // from the backslash over the quote to 4, and stops at 5, the closing quote.
      ++i;
      while (i < line.size() && line[i] != '"') i += line[i] == '\\' ? 2 : 1;
      // Steps past the closing quote. With a literal that is not closed the position is already at
      // the end of the line or one beyond it, and this moves it further; the outer loop's
      // comparison then ends the scan without reading there.
      ++i;
      // A single quote mark stands in for the literal and holds its place in the word list. It is
      // not an identifier start, so a line that begins with a literal is not taken for a command.
      // The text sp_set @"bg01", 0 becomes the words sp_set, @, the quote mark, the comma and 0.
      words.emplace_back("\"");
    } else if (IsIdentStart(c)) {
      // Remembers where the identifier begins, because the loop after it moves the position to the
      // first character that does not belong to it. The start character itself passes IsIdentChar
      // too, so the word is at least one character long.
      std::size_t start = i;
      while (i < line.size() && IsIdentChar(line[i])) ++i;
      // Copies the characters from the start up to, but not including, the one that stopped the
      // scan. That character is left for the next turn of the outer loop, so "loop:" gives the two
      // words "loop" and ":" although no blank lies between them.
      words.emplace_back(line.substr(start, i - start));
    } else if (c == ' ' || c == '\t' || c == '\r') {
      // Blanks separate words and leave no trace. The carriage return is among them because
      // CommandUses cuts the source at line feeds only; in a file with CR LF line ends each line
      // still has its CR, which would otherwise count as a word on lines that are blank.
      ++i;
    } else {
      // Any other character becomes a word of its own. This lets the caller test for ":" and "="
      // by plain comparison, with or without blanks around them: "r1=is_save 3" and "r1 = is_save
      // 3" give the same words. Numbers fall apart into digits, so 10 gives "1" and "0", which
      // does no harm to a caller that looks only at the start of a line.
      words.emplace_back(1, c);
      // One byte at a time, so a character outside ASCII ends up as several words of one byte in
      // the default locale. They can only matter at the head of a line, where they are no
      // identifier start and the line is passed over.
      ++i;
    }
  }
  // An empty list is a normal result: it stands for a blank line or one that holds only a comment.
  return words;
}

// Words of `text` in lines of at most `width` columns, each after `indent`.
std::string Wrapped(std::string_view text, std::size_t indent, std::size_t width) {
  // Takes the finished lines only; the line still being filled is kept apart until it is known to
  // be complete. With indent 2 and width 7, "aa bb cc" first fills "aa bb", which is 2 + 5 = 7
  // columns, and then needs a second line for "cc".
  std::string out;
  // Holds the words of the current line without the indent, which is why the width test below adds
  // the indent separately. Being empty is the sign that no word has been placed yet on this line.
  std::string line;
  // Completes the current line. It works on the two strings above by reference and is called from
  // two places: when the next word does not fit, and once at the end for the words left over.
  auto flush = [&]() {
    // Without this test an empty text would produce a line of blanks. As it is, wrapping an empty
    // text, or one made of spaces alone, gives an empty string.
    if (line.empty()) return;
    // Every line that leaves here carries its own line feed, the last one included, so the callers
    // can join wrapped blocks directly without adding separators.
    out += std::string(indent, ' ') + line + "\n";
    // Clearing is what starts the new line. The tests for an empty line further down depend on it:
    // the word that caused the break is then placed first, without a space before it.
    line.clear();
  };
  // Each turn takes one word off the front of the view. The view is a local copy, so the caller's
  // text is not changed by shortening it.
  while (!text.empty()) {
    // Only the space character separates words. A tab or a line feed in the text would be carried
    // along as part of a word and would upset the column count.
    const std::size_t space = text.find(' ');
    // For the last word no space is found, and a length of npos makes substr take everything that
    // is left.
    const std::string_view word = text.substr(0, space);
    // Removes the word together with the one space after it. The last word needs its own case:
    // npos + 1 wraps round to 0, so nothing would be removed and the loop would go round for ever
    // on the same word.
    text.remove_prefix(space == std::string_view::npos ? text.size() : space + 1);
    // A leading space or two spaces in a row give an empty word between them. Skipping it makes
    // any run of spaces count as one, so the spacing in the table's strings does not show in the
    // output.
    if (word.empty()) continue;
    // The 1 is the space that would join the word to the line. A line may fill the width exactly:
    // with indent 6 and width 100, a line of 88 characters still takes a word of 5 (6 + 88 + 1 + 5
    // = 100) but not one of 6. An empty line takes its word whatever the length, so an overlong
    // word stands alone on a line that is too wide rather than being split.
    if (!line.empty() && indent + line.size() + 1 + word.size() > width) flush();
    // Tested again after the possible flush, because the line may just have been emptied; the
    // first word of a line must not get a space on top of the indent.
    if (!line.empty()) line += ' ';
    // The word is appended whole in both cases, whether the line was continued or just begun. No
    // word is lost at a break, since the flush writes only the words that came before this one.
    line += word;
  }
  // Writes the words gathered since the last break. Without it the end of every text would be
  // missing, and a text short enough for a single line would vanish altogether.
  flush();
  return out;
}

// A Markdown table cell: no line breaks, and '|' escaped.
std::string Cell(std::string_view s) {
  // Only the bar is changed, since an unescaped one would begin another cell and shift the rest of
  // the row. All other characters are copied as they are, so the table texts must be kept on one
  // line themselves: a line feed would end the row. In the entry for favaddex, voice|MEMBER| is
  // written as voice\|MEMBER\|.
  std::string out;
  // Going byte by byte is enough for UTF-8 text too, because the byte of a bar does not occur
  // inside a longer character there; the characters of get_save_time's description pass through
  // whole.
  for (char c : s) {
    if (c == '|')
      out += "\\|";
    else
      out += c;
  }
  // A text without a bar comes back unchanged, and an empty one stays empty, which is how a
  // command with no arguments or no result gets a blank cell.
  return out;
}

}  // namespace

// The span looks straight at the constant table, which exists for the whole run, so a caller may
// keep the span, the entries and the strings they point to without copying. The entries come in
// the table's own order and not in order of category number.
std::span<const CommandDoc> CommandReference() noexcept { return kDocs; }

// Compares the whole name with case taken into account and returns the address of the table's
// entry, which stays valid for the whole run. It is a plain scan from the front, and both writers
// call it for each command in the catalogue, which is fine for making a document but would be slow
// in a frequent lookup.
const CommandDoc* FindCommandDoc(std::string_view name) noexcept {
  // The loop variable has to be a reference, because its address is what gets returned. Should two
  // entries share a name, the first one wins and the second is not reached.
  for (const CommandDoc& d : kDocs)
    if (name == d.name) return &d;
  // Null is an ordinary answer and not an error: the writers take it to mean that the command has
  // no help text and list it as not built yet. A name spelled differently here and in the
  // catalogue ends up the same way.
  return nullptr;
}

// Splits the single argument string of an entry into names. For get_mouse_pos the string
// "x_variable, y_variable" gives two names. The views returned point into the entry's string and
// own nothing, so they last as long as that string does; for the entries of the table here that is
// the whole run.
std::vector<std::string_view> ArgumentNames(const CommandDoc& doc) {
  std::vector<std::string_view> names;
  // The string must not be null, since a string_view cannot be built from a null pointer. Entries
  // without arguments therefore hold an empty string, unlike the returned value, where null stands
  // for none. An empty string skips the loop and gives an empty list.
  std::string_view rest = doc.arguments;
  while (!rest.empty()) {
    // The comma is the only separator and there is no way to quote or escape it, so an argument
    // name in the table must not contain one.
    const std::size_t comma = rest.find(',');
    // Takes the text up to the comma, or all of it when no comma is left. The two loops below then
    // trim spaces from both ends, so the space usually written after a comma does not become part
    // of the name. They test for an empty view first, because front and back may not be used on
    // one.
    std::string_view name = rest.substr(0, comma);
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    // The name is kept even when it is empty, so "a,,b" would give three names with an empty one
    // in the middle. The position of a name in the list is thus its place in the argument string.
    names.push_back(name);
    // The last name has no comma after it, and the loop has to end here: rest has not been
    // shortened, and npos + 1 would wrap to 0 and leave it as it is, so the same name would be
    // added again and again.
    if (comma == std::string_view::npos) break;
    // Drops the name and its comma. If the comma was the last character, rest is now empty and the
    // loop ends, so a trailing comma does not add an empty name.
    rest.remove_prefix(comma + 1);
  }
  return names;
}

// The result is never null: a number outside the range gives an empty string, so callers can build
// a std::string from it without a test. The text has static storage and must not be freed.
const char* CategoryTitle(unsigned category) noexcept {
  // The bounds are the catalogue's, not the array's, so raising the last category there calls for
  // a title here as well; otherwise the index would run past the array. For 0 and 1 it makes no
  // difference on which side of the lower bound they fall, since their slots hold empty strings
  // too.
  return category >= adv::kCatalogueCategoryFirst && category <= adv::kCatalogueCategoryLast ? kCategoryTitles[category]
                                                                                             : "";
}

// Makes the listing meant for a terminal. For is_save it writes "  is_save slot", then the
// description on lines indented by 6, then "      Returns 1 when the save exists, else 0." in the
// same indent. The whole text is built in memory and returned; nothing is printed here.
std::string ReferenceText() {
  // The introduction ends with a line feed and no blank line, because each category below begins
  // with a line feed of its own.
  std::string out =
      "Script commands, by category. Each is written by its name and then its arguments, argument 1 first:\n"
      "    sp_set @\"bg01\", 0, 10, 0\n"
      "What a command returns goes to the result register (\"r1 = is_save 3\"). File names go without their\n"
      "extension.\n";
  // The groups come in order of category number, and the commands within one in catalogue order,
  // so the order of the help table has no influence on the listing.
  for (const auto& [category, commands] : ByCategory()) {
    // The first line feed gives the blank line before the heading, and the two after it end the
    // heading and leave a blank line below. The command entries therefore do not have to know
    // whether they are the first in their group.
    out += "\n" + Heading(category) + "\n\n";
    for (const adv::CommandInfo* c : commands) {
      // The name is the only link between the catalogue's entry and its help text. The argument
      // count in the catalogue is not compared with the names in the help text, so changing one
      // calls for looking at the other.
      const CommandDoc* doc = FindCommandDoc(c->name);
      // This case must be dealt with before anything is read through doc. Listing the command all
      // the same means that the reader sees the complete set of names, including those nobody has
      // described.
      if (doc == nullptr) {
        // Without help text only the catalogue can say something about the arguments, and it knows
        // their number but not their names. A command taking two arguments gets "(2 arguments):
        // not built yet" after its name.
        out += "  " + std::string(c->name) + " (" + Plural(c->arguments, "argument") + "): not built yet\n";
        // Goes to the next command, since the lines below all read through doc, which is null
        // here.
        continue;
      }
      // The line is begun without a line feed at its end, as the arguments may still follow on it.
      // The indent of 2 sets the names apart from the descriptions, which are indented by 6.
      out += "  " + std::string(c->name);
      // The first character tells whether there are any arguments, which avoids a trailing space
      // after commands such as text_clear. The string is put in as written in the table and is not
      // wrapped, so a long one, like that of action_circle, makes a line wider than the listing's
      // width.
      if (*doc->arguments != '\0') out += " " + std::string(doc->arguments);
      // The line feed closes the line with the name whether or not arguments were added to it. The
      // wrapped text ends in a line feed of its own, so the next part can follow directly.
      out += "\n" + Wrapped(doc->description, 6, kTextWidth);
      // Commands that return nothing have a null here and get no such line; building a std::string
      // from that null would be undefined. The sentence is put together around the table's text,
      // which must therefore be a phrase without a full stop: "the channel" becomes "Returns the
      // channel."
      if (doc->returns != nullptr) out += Wrapped("Returns " + std::string(doc->returns) + ".", 6, kTextWidth);
    }
  }
  // The text ends with exactly one line feed after the last entry, whichever form that entry took,
  // because both forms close their own last line.
  return out;
}

// Gives each command found in a script together with the line where it is used first, counted from
// 1. It is a light scan of how lines begin and not a run of the assembler: it reports no errors,
// and it looks at one command per line only, taking whatever follows the name as arguments.
std::vector<std::pair<std::string, int>> CommandUses(std::string_view source) {
  // The pairs stay in the order of first use in the script, so their line numbers rise. A vector
  // keeps that order, which a map keyed by name would lose.
  std::vector<std::pair<std::string, int>> uses;
  // Starts at 0 because it is raised at the top of every turn, before the line is looked at; the
  // first line thus gets number 1, as editors and link anchors count.
  int line = 0;
  // A script that ends with a line feed leaves nothing after it, so no extra empty line is counted
  // at the end. An empty script skips the loop and gives an empty list.
  while (!source.empty()) {
    // Counted before any of the tests that can skip the line. Blank lines, comments and lines
    // without a command all have to count, or every link after them would point too high up in the
    // file.
    ++line;
    // Lines are cut at the line feed alone; a carriage return before it stays on the line and is
    // dropped by LineWords as a blank.
    const std::size_t nl = source.find('\n');
    // On a last line without a line feed nl is npos, and substr takes all that is left. Since each
    // line is scanned by itself, nothing carries over from one line to the next, so a quote left
    // open on one line does not swallow the next.
    const std::vector<std::string> w = LineWords(source.substr(0, nl));
    // The line is taken off here, ahead of the checks below, because those leave the turn with
    // continue; if the removal came after them, a skipped line would be read again without end.
    // The separate case for npos keeps the + 1 from wrapping to 0 on the last line.
    source.remove_prefix(nl == std::string_view::npos ? source.size() : nl + 1);
    // The index of the first word not yet explained. The loop below moves it past any labels, two
    // words at a time: "a: b: sp_cls 0" has the words a, :, b, :, sp_cls and 0, so it stops at 4.
    // A label spelled like a command is passed over here and not counted as a use of that command.
    std::size_t i = 0;
    while (i + 1 < w.size() && IsIdentStart(w[i][0]) && w[i + 1] == ":") i += 2;  // labels
    // Starts anew for each line, so a call on one line has no effect on how the next one is read.
    bool named = false;  // "rN =" or "call": a command even where an opcode has the name
    // Needs both words, so the size is tested before they are read. A word such as "run" is no
    // register and stays where it is, to be looked up as a command. In "r1 = is_save 3" the test
    // passes and the index moves to is_save.
    if (i + 1 < w.size() && IsRegister(w[i]) && w[i + 1] == "=") {
      // Passes over the register and the equals sign. If nothing follows, the index is now equal
      // to the number of words, which is why every later read tests the size again.
      i += 2;
      // What stands after the equals sign is looked up as a command only, without asking the
      // opcode table. A plain number or a sign there is rejected further down, as it does not
      // begin an identifier.
      named = true;
    }
    // Tested after the register, so both "call name" and "r1 = call name" are understood, while a
    // register assignment after "call" is not looked for.
    if (i < w.size() && w[i] == "call") {
      // Moves on to the name being called. With "call" as the last word this reaches the end of
      // the list, and the line is given up just below.
      ++i;
      // Set again because a bare "call" has no register in front of it; after "r1 =" it is already
      // true and this changes nothing.
      named = true;
    }
    // Drops lines that have nothing left to look up: blank ones, comments, labels standing alone
    // and an unfinished "r1 =". It also drops lines that begin with a sign, for instance a
    // directive like .stamp, whose dot is a word of its own. The size is tested first, so the word
    // is only read when it exists.
    if (i >= w.size() || !IsIdentStart(w[i][0])) continue;
    // A word that is both an opcode and a command counts as the opcode when it stands alone at the
    // start of a line. Leaving this out would give such a command an example link to a line that
    // does not use it; the two written forms that set the flag skip the test.
    if (!named && adv::FindOpcodeByMnemonic(w[i]) != nullptr) continue;
    // Words the catalogue does not know are left out without a message, so the result holds real
    // command names only. It does not matter here whether a command has help text: the lookup is
    // in the catalogue and not in the table above.
    if (adv::FindCommand(w[i]) == nullptr) continue;
    // Searches the pairs gathered so far. The list has at most one pair for each command in the
    // catalogue, so this search stays short however long the script is.
    const bool seen = std::any_of(uses.begin(), uses.end(), [&](const auto& u) { return u.first == w[i]; });
    if (!seen) uses.emplace_back(w[i], line);
  }
  return uses;
}

// Makes the reference page. The demo script is passed twice over, as its text, from which the line
// numbers are taken, and as the link written into the page; the two must belong to the same file,
// or the example links lead to the wrong lines. An empty script text gives a page whose example
// cells are all blank.
std::string ReferenceMarkdown(std::string_view demoSource, std::string_view demoLink) {
  // Turns the list into a map, because each command is looked up once by name while the rows are
  // written and the order of first use is of no interest for that.
  std::map<std::string, int> uses;
  // Emplace would keep the first value if a name came twice, which agrees with the rule of linking
  // to the first use; the list it reads from holds each name once anyway.
  for (const auto& [name, line] : CommandUses(demoSource)) uses.emplace(name, line);
  // A copy that is shortened on the next line to serve as the visible text of the links. The full
  // link is still needed as their target, so the parameter itself is left as it is.
  std::string demoName(demoLink);
  // Erases everything up to and including the last slash, so "a/b/demo.txt" is shown as
  // "demo.txt". A link without a slash is kept whole, and only the forward slash counts as a
  // separator.
  if (const std::size_t slash = demoName.find_last_of('/'); slash != std::string::npos) demoName.erase(0, slash + 1);

  // The link to the README at the end of this text is relative and begins with "../tools", so the
  // page has to be stored in a folder that lies beside tools. The demo link is not adjusted to
  // that place either: the caller has to pass one that works from where the page will be.
  std::string out =
      "# Script commands\n"
      "\n"
      "<!-- Made by `advasm --list-commands --markdown`: edit tools/advasm/command_reference.cpp, not this page. -->\n"
      "\n"
      "Every command the engine knows, by category. A script writes a command by its name and then its\n"
      "arguments in the order given here, argument 1 first:\n"
      "\n"
      "    sp_set @\"bg01\", 0, 10, 0\n"
      "\n"
      "What a command returns goes into the result register: `r1 = is_save 3` (without `r1 =`, into the default\n"
      "register). File names (`@\"...\"`) go without their extension: the engine tries the picture or sound\n"
      "extensions itself. The example column links to the first place the demo game uses the command.\n"
      "\n"
      "The language itself is described in [tools/advasm/README.md](../tools/advasm/README.md).\n";
  // The grouping is the same as in the plain listing, so both give the commands in one order. Only
  // the commands without help text are treated differently: they are gathered and named after the
  // table instead of standing among the others.
  for (const auto& [category, commands] : ByCategory()) {
    // The line feed in front separates the heading from whatever came before, be it the
    // introduction, a table row or a list of commands not built yet. The blank line after it is
    // needed so that the table or paragraph below starts a block of its own.
    out += "\n## " + Heading(category) + "\n\n";
    // Declared inside the loop, so it starts empty for each category. The names have to wait until
    // the table is complete, because a line of running text between two rows would break the
    // table.
    std::vector<const adv::CommandInfo*> notBuilt;
    // Tells whether this category's table has been begun. It decides two things: that the header
    // is written once only, and whether the closing list needs a blank line in front of it.
    bool table = false;
    for (const adv::CommandInfo* c : commands) {
      // The same lookup as in the plain listing, so a command counts as built in both references
      // or in neither.
      const CommandDoc* doc = FindCommandDoc(c->name);
      if (doc == nullptr) {
        // Keeps the catalogue's pointer for the list under the table. Only the name and the
        // argument count are read through it later, as nothing else is known about such a command.
        notBuilt.push_back(c);
        // Skips the header as well as the row, so a category in which nothing is described does
        // not get a table with a header and no rows.
        continue;
      }
      // The header is held back until the first command that has a row. Its second line is what
      // makes Markdown read the block as a table, and its number of columns has to match the five
      // cells written for each command: add a column here and the row below needs one too.
      if (!table) {
        out += "| command | arguments | returns | what it does | example |\n|---|---|---|---|---|\n";
        // Must be set once the header is out, or each following row would get a header of its own
        // in front of it.
        table = true;
      }
      // The name goes in without escaping: a command that gets here has a name equal to one in the
      // help table, and none of those contains a bar. The other texts pass through Cell because
      // some do, such as the result of the command "string". A null result is swapped for an empty
      // string first, since Cell takes a string_view, which cannot be made from null.
      out += "| `" + std::string(c->name) + "` | " + Cell(doc->arguments) + " | " +
             Cell(doc->returns != nullptr ? doc->returns : "") + " | " + Cell(doc->description) + " | ";
      // Commands the demo does not use keep an empty example cell. The cell has been opened
      // already by the bar above and is closed below in either case, so the row has its five
      // columns with or without a link.
      if (auto it = uses.find(c->name); it != uses.end()) {
        // Made into text once because it is needed twice, in the words shown and in the anchor.
        const std::string line = std::to_string(it->second);
        out += "[" + demoName + ":" + line + "](" + std::string(demoLink) + "#L" + line + ")";
      }
      // Closes the example cell and ends the row. A table row must be a single line, so this is
      // the only line feed that a command with help text adds after the header.
      out += " |\n";
    }
    // A category in which every command has its help text gets no such paragraph at all.
    if (!notBuilt.empty()) {
      // After a table a blank line is needed, because Markdown would otherwise take this sentence
      // for one more row. Without a table the heading has left a blank line already, and another
      // would only add empty space.
      out += std::string(table ? "\n" : "") + "Not built yet (name and argument count):";
      // An index is used rather than the elements alone because the first name is set off
      // differently: a space follows the colon, and a comma and a space stand before each later
      // name. Two commands come out as `a` (2), `b` (0), with the bare number from the catalogue
      // in brackets.
      for (std::size_t i = 0; i < notBuilt.size(); ++i)
        out += std::string(i == 0 ? " " : ", ") + "`" + notBuilt[i]->name + "` (" +
               std::to_string(notBuilt[i]->arguments) + ")";
      // Ends the sentence once, after the last name. The line feed also completes the category, so
      // the next heading can rely on starting on a fresh line.
      out += ".\n";
    }
  }
  // The page is returned as text and writing it to a file is left to the caller. The same
  // catalogue, help table, script and link give the same page each time, as nothing like a date
  // goes into it.
  return out;
}

}  // namespace advasm
