// The program's own texts, in Shift-JIS as the program shows them (UTF-8 beside each).
#pragma once

// パラメータの数が違います。
inline constexpr char TEXT_TOO_MANY_ARGS[] = "\x83p\x83\x89\x83\x81\x81[\x83^\x82\xCC\x90\x94\x82\xAA\x88\xE1\x82\xA2\x82\xDC\x82\xB7\x81" "B";
// パラメータが違います。
inline constexpr char TEXT_BAD_ARG[] = "\x83p\x83\x89\x83\x81\x81[\x83^\x82\xAA\x88\xE1\x82\xA2\x82\xDC\x82\xB7\x81" "B";
// マウスドライバが組み込まれていません。
inline constexpr char TEXT_NO_MOUSE[] = "\x83}\x83" "E\x83X\x83h\x83\x89\x83" "C\x83o\x82\xAA\x91g\x82\xDD\x8D\x9E\x82\xDC\x82\xEA\x82\xC4\x82\xA2\x82\xDC\x82\xB9\x82\xF1\x81" "B";
// 無効なパラメータが指定されました。
inline constexpr char TEXT_BAD_PLANES[] = "\x96\xB3\x8C\xF8\x82\xC8\x83p\x83\x89\x83\x81\x81[\x83^\x82\xAA\x8Ew\x92\xE8\x82\xB3\x82\xEA\x82\xDC\x82\xB5\x82\xBD\x81" "B";
// § ヴェルトリア２パラメータＥＤＩＴＥＲ §
inline constexpr char TEXT_TITLE_LINE[] = "\x81\x98 \x83\x94\x83" "F\x83\x8B\x83g\x83\x8A\x83" "A\x82Q\x83p\x83\x89\x83\x81\x81[\x83^\x82" "d\x82" "c\x82h\x82s\x82" "d\x82q \x81\x98";
// メイン・メニュー
inline constexpr char TEXT_MAIN_MENU_TITLE[] = "\x83\x81\x83" "C\x83\x93\x81" "E\x83\x81\x83j\x83\x85\x81[";
//    セーブデータ別
inline constexpr char TEXT_MAIN_ITEM_SAVE[] = "   \x83Z\x81[\x83u\x83" "f\x81[\x83^\x95\xCA";
//    キャラクター別
inline constexpr char TEXT_MAIN_ITEM_CHARACTER[] = "   \x83L\x83\x83\x83\x89\x83N\x83^\x81[\x95\xCA";
// エディタを終了します。
inline constexpr char TEXT_EXIT_LINE1[] = "\x83G\x83" "f\x83" "B\x83^\x82\xF0\x8FI\x97\xB9\x82\xB5\x82\xDC\x82\xB7\x81" "B";
// いいですか？[y/n]
inline constexpr char TEXT_EXIT_LINE2[] = "\x82\xA2\x82\xA2\x82\xC5\x82\xB7\x82\xA9\x81H[y/n]";
// データをセーブします。
inline constexpr char TEXT_SAVE_LINE1[] = "\x83" "f\x81[\x83^\x82\xF0\x83Z\x81[\x83u\x82\xB5\x82\xDC\x82\xB7\x81" "B";
// いいでしょうか？[y/n]
inline constexpr char TEXT_SAVE_LINE2[] = "\x82\xA2\x82\xA2\x82\xC5\x82\xB5\x82\xE5\x82\xA4\x82\xA9\x81H[y/n]";
// データがありません
inline constexpr char TEXT_NO_DATA[] = "\x83" "f\x81[\x83^\x82\xAA\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1";
// ファイルが見つかりません
inline constexpr char TEXT_FILE_NOT_FOUND[] = "\x83t\x83@\x83" "C\x83\x8B\x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9\x82\xF1";
// ユニットデータがありません
inline constexpr char TEXT_NO_UNIT_DATA[] = "\x83\x86\x83j\x83" "b\x83g\x83" "f\x81[\x83^\x82\xAA\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1";
// セーブデータ
inline constexpr char TEXT_SAVE_FILE_TITLE[] = "\x83Z\x81[\x83u\x83" "f\x81[\x83^";
// データ１
inline constexpr char TEXT_DATA_1[] = "\x83" "f\x81[\x83^\x82P";
// データ２
inline constexpr char TEXT_DATA_2[] = "\x83" "f\x81[\x83^\x82Q";
// データ３
inline constexpr char TEXT_DATA_3[] = "\x83" "f\x81[\x83^\x82R";
// データ４
inline constexpr char TEXT_DATA_4[] = "\x83" "f\x81[\x83^\x82S";
// データ別
inline constexpr char TEXT_UNIT_LIST_TITLE[] = "\x83" "f\x81[\x83^\x95\xCA";
// レベルの選択
inline constexpr char TEXT_LEVEL_TITLE[] = "\x83\x8C\x83x\x83\x8B\x82\xCC\x91I\x91\xF0";
// レベル１
inline constexpr char TEXT_LEVEL_1[] = "\x83\x8C\x83x\x83\x8B\x82P";
// レベル２
inline constexpr char TEXT_LEVEL_2[] = "\x83\x8C\x83x\x83\x8B\x82Q";
// レベル３
inline constexpr char TEXT_LEVEL_3[] = "\x83\x8C\x83x\x83\x8B\x82R";
// Level %d 
inline constexpr char TEXT_LEVEL_FORMAT[] = "Level %d ";
// 不明　　
inline constexpr char TEXT_LEVEL_UNKNOWN[] = "\x95s\x96\xBE\x81@\x81@";
// キャラ別
inline constexpr char TEXT_CHARACTER_LIST_TITLE[] = "\x83L\x83\x83\x83\x89\x95\xCA";
// キャラ名(%s)
inline constexpr char TEXT_PARAMETER_TITLE_FORMAT[] = "\x83L\x83\x83\x83\x89\x96\xBC(%s)";
// △▽  %3u    / 攻 撃 力
inline constexpr char TEXT_ROW_ATTACK[] = "\x81\xA2\x81\xA4  %3u    / \x8DU \x8C\x82 \x97\xCD";
// △▽  %3u    / 守 備 力
inline constexpr char TEXT_ROW_DEFENCE[] = "\x81\xA2\x81\xA4  %3u    / \x8E\xE7 \x94\xF5 \x97\xCD";
// △▽  %3u    / 攻撃範囲
inline constexpr char TEXT_ROW_RANGE[] = "\x81\xA2\x81\xA4  %3u    / \x8DU\x8C\x82\x94\xCD\x88\xCD";
// △▽  %3u    / 移 動 力
inline constexpr char TEXT_ROW_MOVEMENT[] = "\x81\xA2\x81\xA4  %3u    / \x88\xDA \x93\xAE \x97\xCD";
// △▽  %3u    / ＨＰ　　
inline constexpr char TEXT_ROW_HP[] = "\x81\xA2\x81\xA4  %3u    / \x82g\x82o\x81@\x81@";
