// Sabrevane translation core.
//
// Loaded into the application's embedded JavaScript engine (QJSEngine). Six top-level
// functions are called by name with string arguments and must answer strings:
//   prepare(line, content)            -> JSON {"parts": [...], "names": {...}, "cut": {...}, "marker": "..."}
//       "names" holds what does not travel to the web translator: "lead" and "tail" (text put
//       before and after the translated line), "slots" (text for the markers "{0}", "{1}", ...
//       in "parts"), "names" (the names found, for reference) and "whole" (the parts are the
//       sentence itself, so a marker that does not come back makes finish give nothing). A
//       leading or trailing space on a text there means a pause on that side. "cut", present
//       when the line has markers, is the same line as "parts" and "names" cut up around them;
//       "marker" is a regular expression for what may be left of a marker in a line.
//   finish(thaiJoined, namesJSON, content) -> the final Thai line; undefined when a marker of
//                                     the whole sentence came back dropped, doubled or unreadable
//   wordCount(line)                   -> decimal digits
//   sysPrompt(content)                -> system prompt for an AI engine
//   geminiUserPrompt(line, contextJSON, content) -> user prompt for an AI engine
//   checkGemini(output, line)         -> JSON {"garbage": bool, "th": "..."}
//
// Plain ES5 plus a little ES6 that QJSEngine runs; no modules, no globalThis. Nothing here
// may throw: the host turns a thrown non-Error value into an ordinary-looking result, so
// every entry point catches everything and falls back to a safe answer.
//
// Why the free path is built the way it is: the web translator mangles names ("Will" becomes
// "จะ", "Rose" becomes "ดอกกุหลาบ") and translates slang word for word ("crackheads" turns
// into something about cracked heads), but it translates a whole sentence far better than
// its pieces. So a line travels as the sentence it is (wholeForm): names and the terms whose
// Thai wording matters stand in it as markers that come back untranslated, slang is said in
// plain English first, and whatever is cut off at an edge of the line (a cry, a name called
// out, a speaker label) never travels at all. prepare also hands over the line cut up around
// its markers (cutForm), which the host sends when a marker came back past recognition.

var MAX_LINE = 4000; // longer input is passed through in one piece; the host cuts at 1500 anyway
var MAX_OUTPUT = 8000; // AI answers beyond this are rejected before any work is done on them
// A longer sentence text goes in several requests, cut at sentence ends, and never in more
// than MAX_PIECES (the host sends no more than that for one line either).
var WHOLE_PIECE = 500;
var MAX_PIECES = 8;

// ---------------------------------------------------------------------------------------------
// Markers: what stands in the text sent to the web translator for a name or a protected term.
//
// A numbered pair of braces, "{0}", "{1}", ... This is the placeholder form of Google's own
// Translator Toolkit and of the message formats (ICU, .NET, Python) web translators meet all
// the time, so they treat it as a token not to translate and move it with the word it stands
// for ("{0}'s sword" -> "ดาบของ {0}"). The damage reported for such placeholders is of a few
// known kinds: spaces put inside ("{ 0 }"), full-width braces ("｛0｝"), native digits
// ("{๐}"), the marker dropped or repeated. The first three still name their slot and are
// read back as such; a marker dropped, repeated or past recognition makes the free engine
// send the line again cut up (see cutForm). Words or letters as markers would be translated
// or transliterated, and HTML tags are honoured only by the paid API's HTML mode.
var MARKER_OPEN = "{";
var MARKER_CLOSE = "}";

function marker(i)
{
    return MARKER_OPEN + i + MARKER_CLOSE;
}

function fullWidth(ch)
{
    return String.fromCharCode(ch.charCodeAt(0) + 0xFEE0);
}

var MARKER_OPENS = "[" + "\\" + MARKER_OPEN + fullWidth(MARKER_OPEN) + "]";
var MARKER_CLOSES = "[" + "\\" + MARKER_CLOSE + fullWidth(MARKER_CLOSE) + "]";
// One marker in any form that still names its slot; the number (Arabic or Thai digits) is
// the first group.
var MARKER_ANY = MARKER_OPENS + "\\s*([0-9\u0E50-\u0E59]+)\\s*" + MARKER_CLOSES;
// Whatever is left of a marker, to be cleared from a line. Braces never come from the source
// line (prepare turns them into round brackets), so any brace is a marker's. Handed to the
// host in prepare's answer: it clears a line the same way when finish has nothing to give.
var MARKER_LEFTOVER = MARKER_OPENS + "[\\s0-9\u0E50-\u0E59]*" + MARKER_CLOSES + "?|" + MARKER_CLOSES;

function markerNumber(digits)
{
    return parseInt(digits.replace(/[\u0E50-\u0E59]/g, function (c) {
        return String(c.charCodeAt(0) - 0x0E50);
    }), 10);
}

// ---------------------------------------------------------------------------------------------
// Slang lexicon.
//
// Each entry: [english, thai, kind]. english is lower case, words separated by single spaces.
// thai is a string, or an object keyed by content type ("game", "anime", "general") with an
// optional "all" default; a content type mapped to null means "not slang there, let the
// translator have it" (a "tank" in a war film is a real tank).
// kind:
//   "n"  noun: may take a determiner in front ("those crackheads" -> "พวกติดยาพวกนั้น")
//   "x"  any phrase used inside a sentence as it stands
//   "i"  interjection or stock reply: only taken when it stands as a clause of its own
//        (between the line's edges or punctuation), so "damn" in "the damn door" is left alone
//   "v"  form of address: only taken when it closes a clause ("Hey kid, ...", "Thanks, bro"),
//        so "I was a kid" stays a plain sentence
// Phrases come first; the matcher sorts by length anyway, so a phrase always wins over the
// words inside it.
var SLANG = [
    // --- phrases: gaming ------------------------------------------------------------------
    ["good game well played", "GG เล่นดีมาก", "i"],
    ["gg wp", "GG เล่นดีมาก", "i"],
    ["good game", { game: "เกมดีมาก", all: null }, "i"],
    ["well played", "เล่นดีมาก", "i"],
    ["nice shot", "ยิงสวย", "i"],
    ["nice one", "เยี่ยม", "i"],
    ["get good", "ไปฝึกมาใหม่", "x"],
    ["git gud", "ไปฝึกมาใหม่", "x"],
    ["skill issue", "ฝีมือไม่ถึงเอง", "x"],
    ["rage quit", "หัวร้อนออกเกม", "x"],
    ["rage quits", "หัวร้อนออกเกม", "x"],
    ["rage quitting", "หัวร้อนออกเกม", "x"],
    ["rage quitted", "หัวร้อนออกเกมไป", "x"],
    ["level up", { game: "เลเวลอัป", all: "อัปเลเวล" }, "x"],
    ["leveled up", "เลเวลอัปแล้ว", "x"],
    ["levelled up", "เลเวลอัปแล้ว", "x"],
    ["boss fight", "ไฟต์บอส", "n"],
    ["boss battle", "ไฟต์บอส", "n"],
    ["final boss", "บอสตัวสุดท้าย", "n"],
    ["side quest", "เควสต์รอง", "n"],
    ["side quests", "เควสต์รอง", "n"],
    ["main quest", "เควสต์หลัก", "n"],
    ["save point", "จุดเซฟ", "n"],
    ["game over", "เกมโอเวอร์", "i"],
    ["spawn point", "จุดเกิด", "n"],
    ["spawn camping", "ดักยิงตรงจุดเกิด", "x"],
    ["spawn camper", "พวกดักจุดเกิด", "n"],
    ["one-shot", { game: "ทีเดียวตาย", all: null }, "x"],
    ["one shotted", "โดนทีเดียวตาย", "x"],
    ["on cooldown", "ติดคูลดาวน์", "x"],
    ["heal me", "ฮีลหน่อย", "i"],
    ["need healing", "ขอฮีลด่วน", "i"],
    ["cover me", "คุ้มกันที", "i"],
    ["i need backup", "ขอกำลังเสริม", "i"],
    ["need backup", "ขอกำลังเสริม", "i"],
    ["enemy spotted", "เจอศัตรู", "i"],
    ["fire in the hole", "ระวังระเบิด", "i"],
    ["frag out", "ปาระเบิด", "i"],
    ["grenade out", "ปาระเบิด", "i"],
    ["reloading", "กำลังรีโหลด", "i"],
    ["take cover", "หาที่กำบัง", "i"],
    ["man down", "มีคนล้ม", "i"],
    ["enemy down", "ศัตรูร่วงแล้ว", "i"],
    ["target down", "เป้าหมายร่วงแล้ว", "i"],
    ["tango down", "ศัตรูร่วงแล้ว", "i"],
    ["all clear", "เคลียร์แล้ว", "i"],
    ["area clear", "พื้นที่เคลียร์แล้ว", "i"],
    ["room clear", "ห้องนี้เคลียร์แล้ว", "i"],
    ["good to go", "พร้อมลุย", "x"],
    ["locked and loaded", "พร้อมลุยเต็มที่", "x"],
    ["lock and load", "เตรียมอาวุธ", "i"],
    ["roger that", "รับทราบ", "i"],
    ["copy that", "รับทราบ", "i"],
    ["over and out", "จบการติดต่อ", "i"],
    ["move out", "เคลื่อนพล", "i"],
    ["fall back", "ถอย", "i"],
    ["hold the line", "ตั้งรับไว้", "i"],
    ["stay frosty", "อย่าประมาท", "i"],
    ["watch your six", "ระวังข้างหลัง", "i"],
    ["check your six", "ระวังข้างหลัง", "i"],
    ["i got your back", "ฉันคุ้มกันให้เอง", "i"],
    ["i've got your back", "ฉันคุ้มกันให้เอง", "i"],
    ["got your back", "คุ้มกันให้เอง", "x"],
    ["we got company", "มีแขกมาแล้ว", "i"],
    ["we've got company", "มีแขกมาแล้ว", "i"],
    ["heads up", "ระวัง", "i"],
    ["let's do this", "ลุยกันเลย", "i"],
    ["let's go", "ไปกันเลย", "i"],
    ["let's roll", "ไปกันเลย", "i"],
    ["here we go", "มาแล้ว", "i"],
    ["here we go again", "อีกแล้วเหรอเนี่ย", "i"],
    ["easy peasy", "ง่ายจะตาย", "i"],
    ["too easy", "ง่ายไป", "i"],
    ["for the win", "สุดยอด", "x"],
    ["pay to win", "เติมเงินชนะ", "x"],
    ["pay-to-win", "เติมเงินชนะ", "x"],
    ["aim bot", "โปรล็อกเป้า", "n"],
    ["wall hack", "โปรมองทะลุ", "n"],
    ["low hp", "เลือดน้อย", "x"],
    ["low health", "เลือดน้อย", "x"],
    ["full hp", "เลือดเต็ม", "x"],
    ["out of mana", "มานาหมด", "x"],
    ["out of ammo", "กระสุนหมด", "x"],
    ["speed run", "สปีดรัน", "n"],
    ["easter egg", { game: "อีสเตอร์เอ้ก", all: null }, "n"],
    ["touch grass", "ออกไปเจอโลกข้างนอกบ้าง", "x"],
    ["main character", { anime: "ตัวเอก", game: "ตัวหลัก", all: "ตัวเอก" }, "n"],
    ["main character energy", "ออร่าตัวเอก", "n"],
    ["plot armor", "เกราะตัวเอก", "n"],
    ["plot armour", "เกราะตัวเอก", "n"],
    ["power of friendship", "พลังแห่งมิตรภาพ", "n"],
    ["fan service", "แฟนเซอร์วิส", "n"],
    ["bad guy", "ตัวร้าย", "n"],
    ["bad guys", "พวกตัวร้าย", "n"],
    ["good guys", "ฝ่ายพระเอก", "n"],

    // --- phrases: everyday speech, insults, swearing -------------------------------------
    ["oh my god", "พระเจ้าช่วย", "i"],
    ["oh my gosh", "ตายแล้ว", "i"],
    ["oh my goodness", "ตายจริง", "i"],
    ["my god", "พระเจ้า", "i"],
    ["jesus christ", "พระเจ้าช่วย", "i"],
    ["holy shit", { game: "เชี่ยเอ๊ย", anime: "ให้ตายสิ", all: "ให้ตายเถอะ" }, "i"],
    ["holy crap", "ให้ตายสิ", "i"],
    ["holy cow", "โอ้โห", "i"],
    ["oh shit", { game: "ฉิบหายแล้ว", anime: "แย่แล้ว", all: "แย่แล้ว" }, "i"],
    ["oh crap", "แย่แล้ว", "i"],
    ["oh no", "ไม่นะ", "i"],
    ["oh boy", "ตายละวา", "i"],
    ["uh oh", "แย่ล่ะสิ", "i"],
    ["uh-oh", "แย่ล่ะสิ", "i"],
    ["what the hell", { game: "อะไรวะ", anime: "อะไรกันเนี่ย", all: "อะไรกันเนี่ย" }, "i"],
    ["what the heck", "อะไรเนี่ย", "i"],
    ["what the fuck", { game: "อะไรวะเนี่ย", anime: "อะไรกันวะ", all: "อะไรวะเนี่ย" }, "i"],
    ["damn it", { game: "ให้ตายสิ", anime: "บ้าจริง", all: "บ้าเอ๊ย" }, "i"],
    ["god damn it", "บ้าเอ๊ย", "i"],
    ["goddamn it", "บ้าเอ๊ย", "i"],
    ["screw it", "ช่างมัน", "i"],
    ["screw you", "ช่างหัวแก", "i"],
    ["screw this", "ไม่เอาแล้วโว้ย", "i"],
    ["fuck this", "พอกันที", "i"],
    ["fuck off", "ไสหัวไป", "i"],
    ["fuck you", "ไปตายซะ", "i"],
    ["piss off", "ไสหัวไป", "i"],
    ["get lost", "ไปให้พ้น", "i"],
    ["shut up", "หุบปาก", "i"],
    ["shut the fuck up", "หุบปากไปเลย", "i"],
    ["shut your mouth", "หุบปากซะ", "i"],
    ["son of a bitch", "ไอ้ชาติหมา", "i"],
    ["sons of bitches", "พวกชาติหมา", "n"],
    ["piece of shit", "ไอ้สวะ", "n"],
    ["hell yeah", "เจ๋งไปเลย", "i"],
    ["heck yeah", "เจ๋งไปเลย", "i"],
    ["hell no", "ไม่มีทางเด็ดขาด", "i"],
    ["no way", "ไม่จริงน่า", "i"],
    ["no way in hell", "ไม่มีทางเด็ดขาด", "i"],
    ["for real", "จริงดิ", "i"],
    ["are you kidding me", "ล้อเล่นใช่ไหม", "i"],
    ["you kidding me", "ล้อเล่นใช่ไหม", "i"],
    ["just kidding", "ล้อเล่นน่า", "i"],
    ["my bad", "โทษที", "i"],
    ["bail", "ชิ่ง", "i"],
    ["yes sir", "ครับผม", "i"],
    ["yes ma'am", "ครับผม", "i"],
    ["no worries", "ไม่เป็นไร", "i"],
    ["no biggie", "ไม่เป็นไรหรอก", "i"],
    ["no big deal", "ไม่ใช่เรื่องใหญ่", "x"],
    ["big deal", "แล้วไง", "i"],
    ["what's up", "ว่าไง", "i"],
    ["whats up", "ว่าไง", "i"],
    ["come on", "เร็วเข้า", "i"],
    ["c'mon", "เร็วเข้า", "i"],
    ["chill out", "ใจเย็นๆ", "i"],
    ["calm your tits", "ใจเย็นๆ หน่อย", "i"],
    ["hang in there", "อดทนไว้นะ", "i"],
    ["bring it on", "เข้ามาเลย", "i"],
    ["you asked for it", "แกหาเรื่องเองนะ", "i"],
    ["just you wait", "คอยดูเถอะ", "i"],
    ["you're already dead", "แกตายไปแล้ว", "i"],
    ["omae wa mou shindeiru", "แกตายไปแล้ว", "i"],
    ["nothing personal", "ไม่ได้มีอะไรส่วนตัวนะ", "i"],
    ["believe it", { anime: "เชื่อสิ", all: null }, "i"],
    ["not like i care", "ไม่ได้สนซะหน่อย", "i"],
    ["it's not like i like you", "ไม่ได้ชอบนายซะหน่อยนะ", "i"],
    ["freaking out", "สติแตก", "x"],
    ["freak out", "สติแตก", "x"],
    ["pissed off", "หัวร้อน", "x"],
    ["messed up", "เละเทะ", "x"],
    ["screwed up", "ทำพังหมด", "x"],
    ["we're screwed", "เราซวยแล้ว", "i"],
    ["we are screwed", "เราซวยแล้ว", "i"],
    ["i'm screwed", "ฉันซวยแล้ว", "i"],
    ["you're screwed", "แกซวยแล้ว", "i"],
    ["we're toast", "เราจบเห่แล้ว", "x"],
    ["you're toast", "แกจบเห่แล้ว", "x"],
    ["you're dead meat", "แกตายแน่", "i"],
    ["dead meat", "ตายแน่", "x"],
    ["hang out", "ไปเที่ยวเล่น", "x"],
    ["hanging out", "ไปเที่ยวเล่น", "x"],
    ["spill the tea", "เล่ามาเลย", "i"],
    ["no cap", "ไม่โม้", "x"],
    ["vibe check", "เช็กฟีลหน่อย", "i"],
    ["lowkey", "แอบๆ", "x"],
    ["low key", "แอบๆ", "x"],
    ["highkey", "แบบสุดๆ", "x"],
    ["old man", "ตาแก่", "v"],
    ["old hag", "ยายแก่", "n"],
    ["big bro", "พี่ชาย", "n"],
    ["big sis", "พี่สาว", "n"],
    ["lil bro", "น้องชาย", "n"],
    ["lil sis", "น้องสาว", "n"],
    ["five-oh", "ตำรวจ", "n"],
    ["five oh", "ตำรวจ", "n"],
    ["the feds", "พวกเจ้าหน้าที่รัฐ", "n"],
    ["gimme a break", "ขอพักหายใจหน่อย", "i"],
    ["give me a break", "ขอพักหายใจหน่อย", "i"],
    ["you got this", "แกทำได้", "i"],
    ["you've got this", "แกทำได้", "i"],
    ["bite me", "ช่างหัวแกสิ", "i"],
    ["dream on", "ฝันไปเถอะ", "i"],
    ["in your dreams", "ฝันไปเถอะ", "i"],
    ["suck it", "สมน้ำหน้า", "i"],
    ["serves you right", "สมน้ำหน้า", "i"],
    ["you suck", "แกห่วยแตก", "i"],
    ["this sucks", "แย่ชะมัด", "i"],
    ["that sucks", "แย่จัง", "i"],
    ["it sucks", "แย่ชะมัด", "i"],
    ["moshi moshi", "ฮัลโหล", "i"],
    ["gomen nasai", "ขอโทษนะ", "i"],
    ["arigato gozaimasu", "ขอบคุณมากๆ", "i"],
    ["onii chan", "พี่ชาย", "n"],
    ["onii-chan", "พี่ชาย", "n"],
    ["onee chan", "พี่สาว", "n"],
    ["onee-chan", "พี่สาว", "n"],
    ["nee-san", "พี่สาว", "n"],
    ["nii-san", "พี่ชาย", "n"],

    // --- single words: gaming -------------------------------------------------------------
    ["gg", "GG", "x"],
    ["ggwp", "GG เล่นดีมาก", "i"],
    ["noob", "นูบ", "n"],
    ["noobs", "พวกนูบ", "n"],
    ["n00b", "นูบ", "n"],
    ["newb", "มือใหม่", "n"],
    ["newbie", "มือใหม่", "n"],
    ["newbies", "พวกมือใหม่", "n"],
    ["scrub", "ไอ้กาก", "n"],
    ["scrubs", "พวกกาก", "n"],
    ["tryhard", "สายจริงจังเกินเบอร์", "n"],
    ["tryhards", "พวกจริงจังเกินเบอร์", "n"],
    ["camper", "สายแคมป์", "n"],
    ["campers", "พวกนั่งแคมป์", "n"],
    ["camping", { game: "นั่งแคมป์", all: null }, "x"],
    ["respawn", "เกิดใหม่", "x"],
    ["respawned", "เกิดใหม่แล้ว", "x"],
    ["headshot", "เฮดช็อต", "n"],
    ["headshots", "เฮดช็อต", "n"],
    ["aimbot", "โปรล็อกเป้า", "n"],
    ["wallhack", "โปรมองทะลุ", "n"],
    ["wallhacks", "โปรมองทะลุ", "n"],
    ["hacker", { game: "คนใช้โปร", all: null }, "n"],
    ["hackers", { game: "พวกใช้โปร", all: null }, "n"],
    ["cheater", "คนโกง", "n"],
    ["cheaters", "พวกขี้โกง", "n"],
    ["lag", { game: "แลค", all: null }, "x"],
    ["lagging", { game: "แลค", all: null }, "x"],
    ["laggy", "แลคหนัก", "x"],
    ["afk", "AFK", "x"],
    ["brb", "เดี๋ยวมา", "x"],
    ["gtg", "ต้องไปแล้ว", "x"],
    ["g2g", "ต้องไปแล้ว", "x"],
    ["ez", "ง่ายๆ", "x"],
    ["op", { game: "โคตรโกง", all: null }, "x"],
    ["overpowered", { game: "โคตรโกง", all: null }, "x"],
    ["nerf", "เนิร์ฟ", "x"],
    ["nerfed", "โดนเนิร์ฟ", "x"],
    ["buff", { game: "บัฟ", all: null }, "x"],
    ["buffed", { game: "โดนบัฟ", all: null }, "x"],
    ["buffs", { game: "บัฟ", all: null }, "n"],
    ["debuff", "ดีบัฟ", "n"],
    ["tanking", { game: "แทงค์", all: null }, "x"],
    ["healer", "ฮีลเลอร์", "n"],
    ["healers", "สายฮีล", "n"],
    ["dps", "DPS", "x"],
    ["aggro", "อักโกร", "n"],
    ["mobs", { game: "พวกมอน", all: null }, "n"],
    ["grind", { game: "ฟาร์ม", all: null }, "x"],
    ["grinding", { game: "ฟาร์มเวล", all: null }, "x"],
    ["farm", { game: "ฟาร์ม", all: null }, "x"],
    ["farming", { game: "ฟาร์ม", all: null }, "x"],
    ["quest", { game: "เควสต์", all: null }, "n"],
    ["quests", { game: "เควสต์", all: null }, "n"],
    ["boss", { game: "บอส", anime: "ลูกพี่", all: "หัวหน้า" }, "n"],
    ["cutscene", "คัตซีน", "n"],
    ["checkpoint", { game: "เช็กพอยต์", all: null }, "n"],
    ["clutch", { game: "คลัตช์", all: null }, "x"],
    ["carry", { game: "แบก", all: null }, "x"],
    ["carried", { game: "แบก", all: null }, "x"],
    ["carrying", { game: "แบก", all: null }, "x"],
    ["feeder", "พวกฟีด", "n"],
    ["inting", "ตั้งใจตาย", "x"],
    ["smurf", { game: "ไอดีรอง", all: null }, "n"],
    ["meta", "เมต้า", "n"],
    ["salty", "หัวร้อน", "x"],
    ["tilted", "เสียฟอร์ม", "x"],
    ["goated", "เทพ", "x"],
    ["pog", "โคตรเจ๋ง", "i"],
    ["poggers", "โคตรเจ๋ง", "i"],
    ["speedrun", "สปีดรัน", "n"],
    ["speedrunner", "สายสปีดรัน", "n"],
    ["npc", "NPC", "n"],
    ["npcs", "NPC", "n"],
    ["mana", "มานา", "n"],
    ["cooldown", "คูลดาวน์", "n"],
    ["ult", "อัลติ", "n"],
    ["respec", "รีสกิล", "x"],
    ["loadout", "ชุดอาวุธ", "n"],
    ["sitrep", "รายงานสถานการณ์", "n"],
    ["sus", "น่าสงสัย", "x"],
    ["gank", "แกงค์", "x"],
    ["ganked", "โดนแกงค์", "x"],
    ["kiting", "ล่อวิ่ง", "x"],
    ["pwned", "โดนขยี้", "x"],
    ["owned", { game: "โดนขยี้", all: null }, "i"],
    ["rekt", "โดนขยี้เละ", "x"],
    ["wrecked", { game: "โดนขยี้เละ", all: null }, "x"],
    ["gamer", "เกมเมอร์", "n"],
    ["gamers", "พวกเกมเมอร์", "n"],

    // --- single words: internet and chat ---------------------------------------------------
    ["lol", "555", "x"],
    ["lmao", "5555", "x"],
    ["lmfao", "555555", "x"],
    ["rofl", "ขำกลิ้ง", "x"],
    ["omg", "พระเจ้า", "i"],
    ["omfg", "พระเจ้าช่วย", "i"],
    ["wtf", "อะไรวะ", "i"],
    ["wth", "อะไรเนี่ย", "i"],
    ["smh", "เพลียใจ", "x"],
    ["ngl", "บอกตรงๆ", "x"],
    ["tbh", "พูดตรงๆ", "x"],
    ["imo", "ในความเห็นฉัน", "x"],
    ["imho", "ในความเห็นฉัน", "x"],
    ["idk", "ไม่รู้สิ", "x"],
    ["idc", "ไม่สน", "x"],
    ["irl", "ในชีวิตจริง", "x"],
    ["btw", "ว่าแต่", "x"],
    ["omw", "กำลังไป", "x"],
    ["np", "ไม่เป็นไร", "i"],
    ["thx", "ขอบใจ", "i"],
    ["tysm", "ขอบคุณมากๆ", "i"],
    ["pls", "ขอร้องล่ะ", "i"],
    ["plz", "ขอร้องล่ะ", "i"],
    ["fr", "จริงดิ", "i"],
    ["fyi", "บอกไว้ก่อนนะ", "x"],
    ["asap", "ด่วนที่สุด", "x"],
    ["bruh", "เอ้า", "i"],
    ["bro", { anime: "นาย", all: "เพื่อน" }, "v"],
    ["bros", "พวกเพื่อน", "n"],
    ["dude", { anime: "นาย", all: "เพื่อน" }, "v"],
    ["dudes", "พวกนาย", "n"],
    ["buddy", "เพื่อน", "v"],
    ["pal", "เพื่อน", "v"],
    ["mate", "เพื่อน", "v"],
    ["homie", "เพื่อนซี้", "v"],
    ["homies", "เพื่อนซี้", "n"],
    ["homeboy", "เพื่อนซี้", "n"],
    ["fam", "พวกเรา", "v"],
    ["babe", "ที่รัก", "v"],
    ["yo", "โย่", "i"],
    ["sup", "ว่าไง", "i"],
    ["wassup", "ว่าไง", "i"],
    ["nah", "ไม่อะ", "i"],
    ["yep", "ใช่", "i"],
    ["yup", "อืม ใช่", "i"],
    ["nope", "ไม่อะ", "i"],
    ["dunno", "ไม่รู้สิ", "i"],
    ["whatever", "ช่างเถอะ", "i"],
    ["cringe", "ครินจ์", "x"],
    ["cringy", "ครินจ์", "x"],
    ["cringey", "ครินจ์", "x"],
    ["vibe", "ฟีล", "n"],
    ["vibes", "ฟีล", "n"],
    ["simp", "พวกคลั่งรัก", "n"],
    ["simps", "พวกคลั่งรัก", "n"],
    ["simping", "เลียแข้ง", "x"],
    ["stan", "ติ่ง", "x"],
    ["flex", "อวด", "x"],
    ["flexing", "อวดใหญ่", "x"],
    ["ghosted", "หายเงียบ", "x"],
    ["slay", "ปังมาก", "i"],
    ["bussin", "อร่อยมาก", "x"],
    ["drip", "ลุคเท่", "n"],
    ["rizz", "เสน่ห์", "n"],
    ["sheesh", "โห", "i"],
    ["yikes", "แย่แล้ว", "i"],
    ["oof", "โอ๊ย", "i"],
    ["ouch", "โอ๊ย", "i"],
    ["whoa", "โห", "i"],
    ["woah", "โห", "i"],
    ["ugh", "เฮ้อ", "i"],
    ["meh", "งั้นๆ", "i"],
    ["welp", "เอาล่ะ", "i"],
    ["phew", "เฮ้อ รอดไป", "i"],
    ["yay", "เย้", "i"],
    ["woohoo", "เย้", "i"],
    ["hooray", "ไชโย", "i"],
    ["huh", "หา", "i"],
    ["hmm", "อืม", "i"],
    ["hmph", "หึ", "i"],
    ["oops", "อุ๊ปส์", "i"],
    ["whoops", "อุ๊ย", "i"],
    ["psst", "นี่ๆ", "i"],
    ["shh", "ชู่ว์", "i"],
    ["shhh", "ชู่ว์", "i"],
    ["duh", "ก็แหงล่ะ", "i"],
    ["pfft", "ชิ", "i"],
    ["tch", "ชิ", "i"],
    ["tsk", "ชิ", "i"],
    ["ahem", "แอ่ม", "i"],
    ["aww", "อุ๊ยน่ารัก", "i"],
    ["eww", "อี๋", "i"],
    ["ew", "อี๋", "i"],
    ["geez", "ให้ตายสิ", "i"],
    ["jeez", "ให้ตายสิ", "i"],
    ["gosh", "ตายแล้ว", "i"],
    ["dang", "ให้ตายสิ", "i"],
    ["darn", "แย่จริง", "i"],
    ["damn", { game: "ให้ตายสิ", anime: "บ้าจริง", all: "บ้าเอ๊ย" }, "i"],
    ["dammit", { game: "ให้ตายสิ", anime: "บ้าจริง", all: "บ้าเอ๊ย" }, "i"],
    ["goddammit", "บ้าเอ๊ย", "i"],
    ["shit", { game: "เชี่ย", anime: "แย่แล้ว", all: "ให้ตายสิ" }, "i"],
    ["crap", "แย่แล้ว", "i"],
    ["fuck", { game: "เหี้ยเอ๊ย", anime: "บ้าเอ๊ย", all: "ให้ตายเถอะ" }, "i"],
    ["fucking hell", "ให้ตายห่าสิ", "i"],
    ["bullshit", "ไร้สาระ", "x"],
    ["bs", "โม้", "i"],
    ["bet", "ได้เลย", "i"],
    ["lit", "โคตรมันส์", "i"],
    ["chill", "ใจเย็น", "i"],
    ["gotcha", "เข้าใจแล้ว", "i"],
    ["y'all", "พวกแก", "n"],
    ["ya'll", "พวกแก", "n"],

    // --- single words: insults and street talk ---------------------------------------------
    ["crackhead", "ไอ้ขี้ยา", "n"],
    ["crackheads", "พวกติดยา", "n"],
    ["junkie", "ไอ้ขี้ยา", "n"],
    ["junkies", "พวกขี้ยา", "n"],
    ["stoner", "สิงห์กัญชา", "n"],
    ["stoners", "พวกสิงห์กัญชา", "n"],
    ["stoned", "เมากัญชา", "x"],
    ["weed", "กัญชา", "n"],
    ["snitch", "ไอ้หนอนบ่อนไส้", "n"],
    ["snitch on", "ปากโป้งเรื่อง", "x"],
    ["cocky", "ได้ใจ", "x"],
    ["cop", "ตำรวจ", "n"],
    ["cops", "พวกตำรวจ", "n"],
    ["snitches", "พวกหนอนบ่อนไส้", "n"],
    ["thug", "นักเลง", "n"],
    ["thugs", "พวกนักเลง", "n"],
    ["gangbanger", "พวกแก๊งข้างถนน", "n"],
    ["gangbangers", "พวกแก๊งข้างถนน", "n"],
    ["punk", "ไอ้เด็กเหลือขอ", "n"],
    ["punks", "พวกเด็กเหลือขอ", "n"],
    ["goon", "ลูกสมุน", "n"],
    ["goons", "พวกลูกสมุน", "n"],
    ["henchmen", "พวกลูกน้อง", "n"],
    ["minions", "พวกสมุน", "n"],
    ["scumbag", "ไอ้สวะ", "n"],
    ["scumbags", "พวกสวะ", "n"],
    ["scum", "พวกสวะ", "n"],
    ["bastard", "ไอ้สารเลว", "n"],
    ["bastards", "พวกสารเลว", "n"],
    ["asshole", "ไอ้เวร", "n"],
    ["assholes", "พวกเวร", "n"],
    ["jackass", "ไอ้งั่ง", "n"],
    ["dumbass", "ไอ้โง่", "n"],
    ["dickhead", "ไอ้หน้าโง่", "n"],
    ["prick", "ไอ้ชั่ว", "n"],
    ["bitch", "นังบ้า", "n"],
    ["bitches", "พวกนังบ้า", "n"],
    ["moron", "ไอ้ทึ่ม", "n"],
    ["morons", "พวกทึ่ม", "n"],
    ["idiot", "ไอ้งั่ง", "n"],
    ["idiots", "พวกงั่ง", "n"],
    ["dummy", "เจ้าบื้อ", "n"],
    ["loser", "ไอ้ขี้แพ้", "n"],
    ["losers", "พวกขี้แพ้", "n"],
    ["jerk", "ไอ้นิสัยเสีย", "n"],
    ["jerks", "พวกนิสัยเสีย", "n"],
    ["creep", "ไอ้โรคจิต", "n"],
    ["creepy", "น่าขนลุก", "x"],
    ["weirdo", "ไอ้ตัวประหลาด", "n"],
    ["weirdos", "พวกตัวประหลาด", "n"],
    ["freak", "ไอ้ตัวประหลาด", "n"],
    ["psycho", "ไอ้โรคจิต", "n"],
    ["pervert", "ไอ้ลามก", "n"],
    ["perv", "ไอ้ลามก", "n"],
    ["nerd", "เด็กเนิร์ด", "n"],
    ["nerds", "พวกเนิร์ด", "n"],
    ["geek", "เด็กเนิร์ด", "n"],
    ["geeks", "พวกเนิร์ด", "n"],
    ["sucker", "ไอ้หน้าโง่", "n"],
    ["suckers", "พวกหน้าโง่", "n"],
    ["wuss", "ไอ้ขี้ขลาด", "n"],
    ["busted", "โดนจับได้แล้ว", "x"],
    ["screwed", "ซวยแล้ว", "x"],
    ["pissed", "โมโห", "x"],
    ["badass", "โคตรเท่", "x"],
    ["bucks", "ดอลลาร์", "n"],
    ["kid", { anime: "เจ้าหนู", all: "ไอ้หนู" }, "v"],
    ["kiddo", "เจ้าหนู", "v"],
    ["man", "เพื่อน", "v"],
    ["guys", "ทุกคน", "v"],
    ["team", "ทุกคน", "v"],
    ["everyone", "ทุกคน", "v"],
    ["folks", "ทุกคน", "v"],
    ["ladies", "สาวๆ", "v"],
    ["boys", "หนุ่มๆ", "v"],
    ["sir", "ท่าน", "v"],
    ["ma'am", "ท่าน", "v"],
    ["oi", "เฮ้ย", "i"],
    ["oy", "เฮ้ย", "i"],
    ["sweetie", "ที่รัก", "v"],
    ["sweetheart", "ที่รัก", "v"],

    // --- single words: anime and japanese loanwords ----------------------------------------
    ["senpai", "รุ่นพี่", "n"],
    ["sempai", "รุ่นพี่", "n"],
    ["kouhai", "รุ่นน้อง", "n"],
    ["kohai", "รุ่นน้อง", "n"],
    ["sensei", "อาจารย์", "n"],
    ["nani", "อะไรนะ", "i"],
    ["baka", "เจ้าบ้า", "n"],
    ["nakama", "พวกพ้อง", "n"],
    ["isekai", "ต่างโลก", "n"],
    ["kawaii", "น่ารัก", "x"],
    ["sugoi", "สุดยอด", "i"],
    ["yamete", "หยุดนะ", "i"],
    ["itadakimasu", "ทานละนะ", "i"],
    ["gochisousama", "อิ่มแล้ว ขอบคุณนะ", "i"],
    ["arigato", "ขอบคุณ", "i"],
    ["arigatou", "ขอบคุณ", "i"],
    ["sayonara", "ลาก่อน", "i"],
    ["konnichiwa", "สวัสดี", "i"],
    ["ohayo", "อรุณสวัสดิ์", "i"],
    ["ohayou", "อรุณสวัสดิ์", "i"],
    ["gomen", "ขอโทษนะ", "i"],
    ["gomenasai", "ขอโทษนะ", "i"],
    ["otaku", "โอตาคุ", "n"],
    ["weeb", "พวกคลั่งอนิเมะ", "n"],
    ["weeaboo", "พวกคลั่งญี่ปุ่น", "n"],
    ["waifu", "ไวฟุ", "n"],
    ["husbando", "สามีในฝัน", "n"],
    ["tsundere", "ซึนเดเระ", "n"],
    ["yandere", "ยันเดเระ", "n"],
    ["kuudere", "คูเดเระ", "n"],
    ["jutsu", "วิชานินจา", "n"],
    ["chakra", "จักระ", "n"],
    ["shinigami", "ยมทูต", "n"],
    ["mecha", "หุ่นยนต์", "n"],
    ["onii", "พี่ชาย", "n"],
    ["nee-chan", "พี่สาว", "n"],
    ["nii-chan", "พี่ชาย", "n"],
    ["oji-san", "คุณลุง", "n"],
    ["oba-san", "คุณป้า", "n"]
];


// What a slang term becomes inside a sentence that goes to the web translator whole: plain
// English it renders well, so the Thai reads as one sentence rather than English Thai with a
// Thai word dropped into it. A value may be keyed by content type like the Thai above. A term
// without an entry here is one whose Thai wording matters (gamer and anime words Thai players
// use as they are, abbreviations, forms of address, stock phrases): inside a sentence it is
// protected like a name and its Thai put in its place. Standing on its own at an edge of the
// line (a cry, an insult, a form of address) a term never travels and keeps its Thai wording.
var PLAIN = {
    "get good": "get better",
    "git gud": "get better",
    "skill issue": "lack of skill",
    "rage quit": "quit in anger",
    "rage quits": "quits in anger",
    "rage quitting": "quitting in anger",
    "rage quitted": "quit in anger",
    "final boss": "final boss",
    "spawn camping": "waiting to kill players where they reappear",
    "one-shot": "kill in one hit",
    "one shotted": "killed in one hit",
    "good to go": "ready",
    "locked and loaded": "fully ready",
    "got your back": "will protect you",
    "for the win": "is the best",
    "low hp": "low on health",
    "low health": "low on health",
    "full hp": "at full health",
    "out of ammo": "out of ammunition",
    "easter egg": "hidden secret",
    "touch grass": "go outside and get some fresh air",
    "main character": "protagonist",
    "main character energy": "protagonist aura",
    "plot armor": "protagonist's invincibility",
    "plot armour": "protagonist's invincibility",
    "bad guy": "villain",
    "bad guys": "villains",
    "good guys": "heroes",
    "sons of bitches": "bastards",
    "piece of shit": "worthless scum",
    "no big deal": "nothing serious",
    "freaking out": "panicking",
    "freak out": "panic",
    "pissed off": "angry",
    "dead meat": "dead",
    "hang out": "spend time together",
    "hanging out": "spending time together",
    "no cap": "honestly",
    "lowkey": "secretly",
    "low key": "secretly",
    "highkey": "really",
    "old hag": "old woman",
    "big bro": "big brother",
    "big sis": "big sister",
    "lil bro": "little brother",
    "lil sis": "little sister",
    "five-oh": "police",
    "five oh": "police",
    "the feds": "the federal agents",
    "we're toast": "we're finished",
    "you're toast": "you're finished",
    "newb": "beginner",
    "newbie": "beginner",
    "newbies": "beginners",
    "scrub": "bad player",
    "scrubs": "bad players",
    "tryhard": "person who tries way too hard",
    "tryhards": "people who try way too hard",
    "respawn": "revive",
    "respawned": "revived",
    "hacker": "cheater",
    "hackers": "cheaters",
    "cheater": "cheater",
    "cheaters": "cheaters",
    "brb": "be right back",
    "gtg": "have to go",
    "g2g": "have to go",
    "ez": "easy",
    "op": "way too strong",
    "overpowered": "way too strong",
    "mobs": "monsters",
    "inting": "dying on purpose",
    "salty": "bitter",
    "tilted": "rattled",
    "goated": "the greatest",
    "sitrep": "situation report",
    "sus": "suspicious",
    "pwned": "crushed",
    "rekt": "destroyed",
    "wrecked": "destroyed",
    "gamer": "gamer",
    "gamers": "gamers",
    "ngl": "honestly",
    "tbh": "to be honest",
    "imo": "in my opinion",
    "imho": "in my opinion",
    "idk": "I don't know",
    "idc": "I don't care",
    "irl": "in real life",
    "btw": "by the way",
    "omw": "on my way",
    "fyi": "for your information",
    "asap": "as soon as possible",
    "bros": "friends",
    "dudes": "guys",
    "homies": "close friends",
    "homeboy": "close friend",
    "cringe": "embarrassing",
    "cringy": "embarrassing",
    "cringey": "embarrassing",
    "vibe": "mood",
    "vibes": "mood",
    "simp": "lovesick fool",
    "simps": "lovesick fools",
    "simping": "fawning",
    "stan": "adore",
    "flex": "show off",
    "flexing": "showing off",
    "ghosted": "ignored",
    "bussin": "really delicious",
    "drip": "stylish outfit",
    "rizz": "charm",
    "bullshit": "nonsense",
    "y'all": "you all",
    "ya'll": "you all",
    "crackhead": "drug addict",
    "crackheads": "drug addicts",
    "junkie": "drug addict",
    "junkies": "drug addicts",
    "stoner": "marijuana smoker",
    "stoners": "marijuana smokers",
    "stoned": "high on marijuana",
    "weed": "marijuana",
    "snitch": "informer",
    "snitches": "informers",
    "snitch on": "tell on",
    "cocky": "overconfident",
    "cop": "police officer",
    "cops": "police officers",
    "thug": "thug",
    "thugs": "thugs",
    "gangbanger": "gang member",
    "gangbangers": "gang members",
    "punk": "delinquent",
    "punks": "delinquents",
    "goon": "henchman",
    "goons": "henchmen",
    "henchmen": "henchmen",
    "minions": "minions",
    "scumbag": "lowlife",
    "scumbags": "lowlifes",
    "scum": "scum",
    "bastard": "bastard",
    "bastards": "bastards",
    "asshole": "jerk",
    "assholes": "jerks",
    "jackass": "fool",
    "dumbass": "idiot",
    "dickhead": "jerk",
    "prick": "jerk",
    "moron": "moron",
    "morons": "morons",
    "idiot": "idiot",
    "idiots": "idiots",
    "dummy": "dummy",
    "loser": "loser",
    "losers": "losers",
    "jerk": "jerk",
    "jerks": "jerks",
    "creep": "creep",
    "creepy": "creepy",
    "weirdo": "strange person",
    "weirdos": "strange people",
    "freak": "freak",
    "psycho": "psycho",
    "pervert": "pervert",
    "perv": "pervert",
    "nerd": "nerd",
    "nerds": "nerds",
    "geek": "geek",
    "geeks": "geeks",
    "sucker": "fool",
    "suckers": "fools",
    "wuss": "coward",
    "busted": "caught",
    "screwed": "in trouble",
    "pissed": "angry",
    "badass": "awesome",
    "bucks": "dollars",
    "baka": "idiot",
    "nakama": "comrades",
    "isekai": "another world",
    "kawaii": "cute",
    "weeb": "anime fanatic",
    "weeaboo": "Japan fanatic",
    "husbando": "dream husband",
    "jutsu": "ninja technique",
    "shinigami": "death god",
    "mecha": "giant robot"
};

// Titles that stand before a name keep Thai word order (title first), so they are rendered
// in Thai and the name stays as written: "Captain Price" -> "กัปตัน Price".
var TITLES = {
    "mr": "คุณ",
    "mr.": "คุณ",
    "mrs": "คุณนาย",
    "mrs.": "คุณนาย",
    "ms": "คุณ",
    "ms.": "คุณ",
    "miss": "คุณ",
    "dr": "ดร.",
    "dr.": "ดร.",
    "doctor": "หมอ",
    "captain": "กัปตัน",
    "capt.": "กัปตัน",
    "lord": "ท่านลอร์ด",
    "lady": "เลดี้",
    "sir": "เซอร์",
    "king": "ราชา",
    "queen": "ราชินี",
    "prince": "เจ้าชาย",
    "princess": "เจ้าหญิง",
    "professor": "ศาสตราจารย์",
    "prof.": "ศาสตราจารย์",
    "general": "นายพล",
    "commander": "ผู้บัญชาการ",
    "sergeant": "จ่า",
    "sgt.": "จ่า",
    "lieutenant": "ร้อยโท",
    "lt.": "ร้อยโท",
    "agent": "เอเจนต์",
    "detective": "นักสืบ",
    "uncle": "ลุง",
    "aunt": "ป้า",
    "emperor": "จักรพรรดิ",
    "empress": "จักรพรรดินี",
    "duke": "ท่านดยุก",
    "baron": "ท่านบารอน",
    "chief": "หัวหน้า"
};

// Common English words. A capitalised word at the start of a sentence is a name only when it
// is not one of these (and something else hints at a name); in the middle of a sentence a
// capital letter is enough, except in Title Case lines where these are taken as plain words.
var COMMON = (
    "a about above across act actually add after afternoon again against ago ah ahead aim air " +
    "alive all allow almost alone along already alright also although always am among an and " +
    "angry another answer any anybody anyone anything anyway anywhere apart are area arm army " +
    "around arrive as ask at attack attention away awesome back bad bag ball bank base be beat " +
    "beautiful because become bed been before begin behind being believe below beside best " +
    "better between beyond big bit black blood blue body book both bottom box boy brave break " +
    "bring brother brought build burn business busy but buy by call calm came can cannot cant " +
    "captain car care careful carry case catch caught center certainly chance change check child " +
    "children choose city clean clear close closer cold come coming continue could couldn't " +
    "course cover crazy cut damn danger dark day dead deal dear death decide deep did didn't die " +
    "different dinner do does doesn't dog doing don't done door down dream drink drive drop dumb " +
    "during each early earth easy eat either else empty end enemy enough enter even evening ever " +
    "every everybody everyone everything exactly except excuse eye eyes face fact fall family far " +
    "fast father fear feel few fight fighting find fine finish fire first fix follow food for " +
    "forget forgive found free friend friends from front full fun funny game gave get gets " +
    "getting girl give given glad go god goes going gone good goodbye got great green ground " +
    "group grow guard guess guy guys had hair half hand hands happen happened happy hard has hate " +
    "have haven't having he he's head hear heard heart hello help her here here's hey hi hide high " +
    "him himself his hit hold home honestly hope horse hot hour house how however hungry hurry " +
    "hurt i i'd i'll i'm i've idea if important in inside instead into is isn't it it's its just " +
    "keep kill killed kind king knew know known lady land last late later laugh lead learn least " +
    "leave left less let let's life light like listen little live long look looking lose lost " +
    "lot loud love lucky made make man many maybe me mean meet men might mind mine minute miss " +
    "moment money more morning most mother move much must my myself name near need never new news " +
    "next nice night no nobody none nor not nothing now of off oh ok okay old on once one only " +
    "open or order other others our out outside over own people perhaps person pick place plan " +
    "play please point power pretty probably problem promise pull push put quick quickly quiet " +
    "quite ready real really remember rest right road room run running safe said same save saw " +
    "say says see seem seems seen send sent set shall she she's should shouldn't show side since " +
    "sir sit small so some somebody someone something sometimes soon sorry speak stand start " +
    "stay still stop strange strong such sure take talk tell than thank thanks that that's the " +
    "their them then there there's these they they're thing things think this those though " +
    "through time to today together told tomorrow tonight too took town true trust try turn two " +
    "under understand until up upon us use very wait wake walk want wanted war was wasn't watch " +
    "water way we we'll we're we've well went were weren't what what's whatever when where " +
    "where's which while white who who's whoa why will win wish with without woman won't wonder " +
    "word work world worry would wouldn't wow wrong yeah year yes yesterday yet you you'd you'll " +
    "you're you've young your yours yourself monday tuesday wednesday thursday friday saturday " +
    "sunday january february march april may june july august september october november " +
    "december english thai japanese chinese korean french german american press select confirm " +
    "cancel options settings load quit exit resume retry new continue start menu level stage " +
    "chapter mission objective loading paused victory defeat complete completed failed " +
    // Words that open dialogue lines before a comma: orders, exclamations, forms of address.
    "freeze duck charge retreat silence enough attack careful grab shoot jump climb halt behold " +
    "welcome congratulations greetings farewell indeed nonsense impossible excellent perfect splendid " +
    "fantastic amazing incredible unbelievable ridiculous interesting understood agreed absolutely " +
    "definitely obviously seriously anyways besides unless whether whoever whenever wherever " +
    "meanwhile finally eventually suddenly luckily unfortunately hopefully apparently basically " +
    "clearly heh haha hah ha aha uh um er second third everyone folks ladies gentlemen madam ma'am " +
    "stranger traveler traveller hunter warrior soldier soldiers mom dad mum son daughter honey " +
    "darling master guards sheriff men troops boys girls kids sister brother friend pal sweetie " +
    "hurry quiet easy slowly gently look listen remember forget never always sometimes often " +
    "together alone again anyway also yes no maybe sure fine good great nice cool awesome " +
    "brilliant lovely beautiful wonderful terrible horrible awful stupid idiot fool fools " +
    "coward cowards traitor traitors monster monsters demon demons beast witch wizard mage " +
    "knight knights prisoner prisoners citizens people everybody anybody somebody nobody " +
    "please sorry thanks thank excuse pardon goodbye bye hello hi hey morning evening night " +
    "tomorrow today yesterday soon later now then here there where why how what who when which " +
    "whose listen watch stop wait help run move go come follow fight kill save protect defend " +
    "hold keep leave drop take bring give get put find search open close shut lock unlock " +
    "push pull throw catch fire aim reload cover heal rest sleep eat drink breathe relax calm " +
    "focus think believe trust remember imagine forgive promise swear bless damn curse hell " +
    "heaven god gods lord lady king queen prince princess emperor captain general commander " +
    "sergeant lieutenant doctor professor teacher student sensei senpai boss chief sir"
).split(" ");

var KIN = { mom: 1, mommy: 1, mum: 1, mummy: 1, dad: 1, daddy: 1, mother: 1, father: 1, grandma: 1,
    grandpa: 1, granny: 1, grandmother: 1, grandfather: 1, sis: 1, god: 1, lord: 1, sir: 1, madam: 1,
    ma: 1, pa: 1 };

var NAME_STARTS = {};
var NAME_LINKS = {};
(function () {
    var starts = ("new little big old black white red blue green golden silver dark high upper lower north " +
        "south east west great saint san santa los las fort mount lake port grand royal iron stone").split(" ");
    for (var i = 0; i < starts.length; i++) NAME_STARTS["w:" + starts[i]] = true;
    var links = "of the von van de da del di du la le".split(" ");
    for (var j = 0; j < links.length; j++) NAME_LINKS["w:" + links[j]] = true;
})();

// Words that follow a name and make a sentence-initial capitalised word a name rather than an
// unknown verb or adverb: "Geralt is here", "Ciri wants to go".
var NAME_FOLLOWERS = (
    "is was has had will would can could did does said says told asked and or isn't wasn't " +
    "hasn't won't can't didn't doesn't must should might may never always just too also knows " +
    "wants needs thinks likes loves hates went got came left saw sent here there"
).split(" ");

var THAI_RE = /[\u0E00-\u0E7F]/;
var THAI_LETTER_RE = /[\u0E01-\u0E2E\u0E30-\u0E4E]/g;
var LATIN_LETTER_RE = /[A-Za-z\u00C0-\u024F]/g;

// ---------------------------------------------------------------------------------------------
// Small helpers

function str(v)
{
    if (v === null || v === undefined) return "";
    try {
        return String(v);
    } catch (e) {
        return "";
    }
}

function hasOwn(o, k)
{
    return Object.prototype.hasOwnProperty.call(o, k);
}

function contentCode(c)
{
    c = str(c).toLowerCase().replace(/^\s+|\s+$/g, "");
    return c === "game" || c === "anime" || c === "general" ? c : "general";
}

var COMMON_SET = {};
(function () {
    for (var i = 0; i < COMMON.length; i++) COMMON_SET["w:" + COMMON[i]] = true;
})();

var FOLLOWER_SET = {};
(function () {
    for (var i = 0; i < NAME_FOLLOWERS.length; i++) FOLLOWER_SET["w:" + NAME_FOLLOWERS[i]] = true;
})();

function isCommon(w)
{
    return COMMON_SET["w:" + w.toLowerCase()] === true;
}

// The lexicon in matching order: longest phrase first, so "what the hell" is taken before
// "the hell", and every phrase before any single word.
var SLANG_ORDER = [];
var SLANG_BY_FIRST = {};
(function () {
    for (var i = 0; i < SLANG.length; i++) {
        var e = SLANG[i];
        var words = e[0].split(" ");
        SLANG_ORDER.push({ words: words, th: e[1], kind: e[2] || "x", key: e[0] });
    }
    SLANG_ORDER.sort(function (a, b) {
        return b.words.length - a.words.length || b.key.length - a.key.length;
    });
    for (var j = 0; j < SLANG_ORDER.length; j++) {
        var k = "w:" + SLANG_ORDER[j].words[0];
        if (!SLANG_BY_FIRST[k]) SLANG_BY_FIRST[k] = [];
        SLANG_BY_FIRST[k].push(SLANG_ORDER[j]);
    }
})();

function plainFor(key, content)
{
    if (!hasOwn(PLAIN, key)) return null;
    var p = PLAIN[key];
    if (typeof p === "string") return p;
    if (hasOwn(p, content)) return p[content];
    if (hasOwn(p, "all")) return p.all;
    return null;
}

function slangThai(entry, content)
{
    var th = entry.th;
    if (th === null || th === undefined) return null;
    if (typeof th === "string") return th;
    if (hasOwn(th, content)) return th[content];
    if (hasOwn(th, "all")) return th.all;
    return null;
}

// ---------------------------------------------------------------------------------------------
// Tokeniser. A token is a word (letters, digits, inner apostrophes, hyphens and dots of
// abbreviations), a run of spaces, or one other character.

function isWordChar(ch)
{
    return /[A-Za-z0-9\u00C0-\u024F]/.test(ch);
}

function tokenize(s)
{
    var toks = [];
    var i = 0;
    var n = s.length;
    while (i < n) {
        var ch = s.charAt(i);
        if (/\s/.test(ch)) {
            var j = i + 1;
            while (j < n && /\s/.test(s.charAt(j))) j++;
            toks.push({ t: " ", type: "space" });
            i = j;
        } else if (isWordChar(ch)) {
            var k = i + 1;
            while (k < n) {
                var c = s.charAt(k);
                if (isWordChar(c)) {
                    k++;
                } else if ((c === "'" || c === "-") && k + 1 < n && isWordChar(s.charAt(k + 1))) {
                    k += 2;
                } else {
                    break;
                }
            }
            // Keep the dot of a title abbreviation ("Mr.", "Dr.") with its word.
            var w = s.substring(i, k);
            if (k < n && s.charAt(k) === "." && hasOwn(TITLES, w.toLowerCase() + ".")) {
                w += ".";
                k++;
            }
            toks.push({ t: w, type: "word" });
            i = k;
        } else {
            toks.push({ t: ch, type: "punct" });
            i++;
        }
    }
    return toks;
}

function isSentenceEnd(t)
{
    return t === "." || t === "!" || t === "?" || t === "…" || t === ":" || t === "\"" || t === "“" ||
        t === "”" || t === "-" || t === "–" || t === "—";
}

function isClauseBreak(t)
{
    return isSentenceEnd(t) || t === "," || t === ";" || t === "(" || t === ")" || t === "[" || t === "]";
}

function isCapitalised(w)
{
    return /^[A-Z\u00C0-\u00DE]/.test(w) && /[a-z\u00DF-\u00FF]/.test(w);
}

function isAllCaps(w)
{
    return w.length >= 2 && /^[A-Z0-9\u00C0-\u00DE'-]+$/.test(w) && /[A-Z].*[A-Z]|[A-Z]{2}/.test(w);
}

// ---------------------------------------------------------------------------------------------
// prepare

// Per-token analysis: word index lists and for each word whether a sentence starts there.
function analyse(toks)
{
    var words = [];
    var start = true;
    for (var i = 0; i < toks.length; i++) {
        var tk = toks[i];
        if (tk.type === "word") {
            tk.sentenceStart = start;
            start = false;
            words.push(i);
        } else if (tk.type === "punct" && isSentenceEnd(tk.t)) {
            start = true;
        }
    }
    return words;
}

// Is the run toks[a..b] (inclusive, word tokens at both ends) a clause of its own: only the
// line's edges or punctuation around it?
function standsAlone(toks, a, b)
{
    var i = a - 1;
    while (i >= 0 && toks[i].type === "space") i--;
    var leftOk = i < 0 || (toks[i].type === "punct" && isClauseBreak(toks[i].t));
    var j = b + 1;
    while (j < toks.length && toks[j].type === "space") j++;
    var rightOk = j >= toks.length || (toks[j].type === "punct" && isClauseBreak(toks[j].t));
    return leftOk && rightOk;
}

// A form of address ends its clause and follows the line's start, punctuation or a greeting.
var ADDRESS_LEFT = { hey: 1, yo: 1, oi: 1, oh: 1, listen: 1, look: 1, thanks: 1, sorry: 1, hi: 1, hello: 1,
    bye: 1, please: 1, man: 1, relax: 1, easy: 1, come: 1, on: 1, you: 1, my: 1, dear: 1 };

function addressed(toks, a, b)
{
    var j = b + 1;
    while (j < toks.length && toks[j].type === "space") j++;
    if (j < toks.length && !(toks[j].type === "punct" && isClauseBreak(toks[j].t))) return false;
    var i = a - 1;
    while (i >= 0 && toks[i].type === "space") i--;
    // "Man, that was close" opens with a sigh, not with somebody's name.
    if (i < 0 && lower(toks[a].t) === "man") return false;
    if (i < 0 || (toks[i].type === "punct" && isClauseBreak(toks[i].t))) return true;
    return toks[i].type === "word" && hasOwn(ADDRESS_LEFT, lower(toks[i].t));
}

var GREETINGS = { hey: "เฮ้", yo: "โย่", oi: "เฮ้ย", oh: "โอ้", thanks: "ขอบใจนะ", sorry: "โทษทีนะ",
    hi: "หวัดดี", hello: "หวัดดี", bye: "บาย", listen: "ฟังนะ", look: "ฟังนะ" };

// Index of the previous/next word token, skipping spaces only.
function prevWord(toks, i)
{
    var k = i - 1;
    while (k >= 0 && toks[k].type === "space") k--;
    return k >= 0 && toks[k].type === "word" ? k : -1;
}

function nextWord(toks, i)
{
    var k = i + 1;
    while (k < toks.length && toks[k].type === "space") k++;
    return k < toks.length && toks[k].type === "word" ? k : -1;
}

function lower(w)
{
    return w.toLowerCase().replace(/’/g, "'");
}

// Thai word order for a determiner before a slang noun.
function withDeterminer(det, th, content)
{
    var mine = content === "general" ? "ของคุณ" : "ของนาย";
    switch (det) {
    case "the":
    case "a":
    case "an":
    case "some":
        return th;
    case "those":
        return th + "พวกนั้น";
    case "these":
        return th + "พวกนี้";
    case "this":
        return th + "นี่";
    case "that":
        return th + "นั่น";
    case "my":
        return th + "ของฉัน";
    case "your":
        return th + mine;
    case "his":
        return th + "ของเขา";
    case "her":
        return th + "ของเธอ";
    case "our":
        return th + "ของเรา";
    case "their":
        return th + "ของพวกเขา";
    case "you":
        if (/^(ไอ้|นัง|พวก|เจ้า|ยาย|ตา)/.test(th)) return th;
        return "ไอ้" + th;
    }
    return null;
}

var CONNECTORS = { and: "และ", or: "หรือ", with: "กับ", "&": "และ", "and the": "และ", "or the": "หรือ" };

var INTENSIFIERS = { total: "ชัดๆ", complete: "ชัดๆ", real: "ตัวจริง", absolute: "ชัดๆ", utter: "ชัดๆ",
    damn: "เวร", fucking: "เวร", freaking: "เวร", frickin: "เวร", goddamn: "เวร", bloody: "เวร" };
var GROUPS = { bunch: 1, pack: 1, band: 1, group: 1, gang: 1, couple: 1, pair: 1 };

var DETERMINERS = { the: 1, a: 1, an: 1, some: 1, those: 1, these: 1, this: 1, that: 1, my: 1, your: 1,
    his: 1, her: 1, our: 1, their: 1, you: 1 };

// Finds slang spans. Returns a list of {a, b, th} over token indexes, longest match first.
function findSlang(toks, content)
{
    var spans = [];
    var taken = {};
    for (var i = 0; i < toks.length; i++) {
        if (toks[i].type !== "word" || taken[i]) continue;
        var cands = SLANG_BY_FIRST["w:" + lower(toks[i].t)];
        if (!cands) continue;
        for (var c = 0; c < cands.length; c++) {
            var e = cands[c];
            // Walk the phrase's words over word tokens separated by single spaces.
            var k = i;
            var ok = true;
            for (var w = 0; w < e.words.length; w++) {
                if (w > 0) {
                    var nx = nextWord(toks, k);
                    if (nx < 0 || nx !== k + 2) {
                        ok = false;
                        break;
                    }
                    k = nx;
                }
                if (lower(toks[k].t) !== e.words[w]) {
                    ok = false;
                    break;
                }
            }
            if (!ok) continue;
            var th = slangThai(e, content);
            if (th === null) break; // a plain word in this content type: leave it to the translator
            if (e.kind === "i" && !standsAlone(toks, i, k)) continue;
            if (e.kind === "v" && !addressed(toks, i, k)) continue;
            var a = i;
            if (e.kind === "v") {
                // "Hey kid" goes over as one piece of Thai rather than a lone "Hey" to translate.
                var g = prevWord(toks, i);
                if (g >= 0 && hasOwn(GREETINGS, lower(toks[g].t))) {
                    var gl = g - 1;
                    while (gl >= 0 && toks[gl].type === "space") gl--;
                    if (gl < 0 || (toks[gl].type === "punct" && isClauseBreak(toks[gl].t))) {
                        th = GREETINGS[lower(toks[g].t)] + " " + th;
                        a = g;
                    }
                }
            }
            if (e.kind === "n") {
                // Take a determiner ("those", "my", "you") or a number ("50 bucks") with the noun,
                // so the Thai comes out in Thai order instead of a stray "เหล่านั้น"; an
                // intensifier or "a bunch of" before it comes along too.
                var p = prevWord(toks, i);
                if (p >= 0 && !taken[p] && hasOwn(INTENSIFIERS, lower(toks[p].t))) {
                    th = th + INTENSIFIERS[lower(toks[p].t)];
                    a = p;
                    p = prevWord(toks, p);
                }
                if (p >= 0 && !taken[p] && lower(toks[p].t) === "of") {
                    var q = prevWord(toks, p);
                    if (q >= 0 && hasOwn(GROUPS, lower(toks[q].t))) {
                        if (th.indexOf("พวก") !== 0) th = "พวก" + th.replace(/^(ไอ้|นัง)/, "");
                        a = q;
                        p = prevWord(toks, q);
                    }
                }
                if (p >= 0 && !taken[p]) {
                    var pw = lower(toks[p].t);
                    var pp = prevWord(toks, p);
                    if (pw === "a" && pp >= 0 && lower(toks[pp].t) === "such") {
                        th = th + "สุดๆ";
                        a = pp;
                    } else if (hasOwn(DETERMINERS, pw)) {
                        var d = withDeterminer(pw, th, content);
                        if (d !== null) {
                            th = d;
                            a = p;
                        }
                    } else if (/^[0-9][0-9.,]*$/.test(pw)) {
                        th = toks[p].t + " " + th;
                        a = p;
                    }
                }
            }
            spans.push({ a: a, b: k, core: i, th: th, kind: "slang", clause: e.kind === "i", plain: plainFor(e.key, content) });
            for (var m = a; m <= k; m++) taken[m] = true;
            i = k;
            break;
        }
    }
    return spans;
}

// Lines written in capitals ("WHAT ARE YOU DOING?!") carry no name information; bring them to
// sentence case so the translator reads words, not acronyms.
function decapitalise(s)
{
    var letters = s.replace(/[^A-Za-z]/g, "");
    if (letters.length < 6) return s;
    var upper = letters.replace(/[^A-Z]/g, "").length;
    if (upper / letters.length < 0.8) return s;
    var words = s.match(/[A-Za-z]+/g) || [];
    if (words.length < 2) return s;
    var out = s.toLowerCase();
    out = out.replace(/(^|[.!?]\s+)([a-z])/g, function (m0, pre, ch) {
        return pre + ch.toUpperCase();
    });
    out = out.replace(/\bi\b(?!-)/g, "I");
    return out;
}

function isTitleCaseLine(toks, words)
{
    if (words.length < 3) return false;
    var caps = 0;
    for (var i = 0; i < words.length; i++) {
        if (/^[A-Z]/.test(toks[words[i]].t)) caps++;
    }
    return caps / words.length >= 0.7;
}

// Finds names and tags among the tokens not already taken by slang.
function findNames(toks, words, takenBy)
{
    var titleCase = isTitleCaseLine(toks, words);
    var isName = {};
    for (var wi = 0; wi < words.length; wi++) {
        var i = words[wi];
        if (takenBy[i]) continue;
        var w = toks[i].t;
        var lw = lower(w);
        var base = lw.replace(/'s$/, "");
        if (lw === "i" || /^i'/.test(lw)) continue;
        if (isAllCaps(w)) {
            // Shouted plain words ("NO!", "RUN") are words; other capitals are tags ("HP", "NPC").
            // The translator keeps a tag inside a sentence as it is, so only a tag at the edge of
            // the line (a speaker label such as "GERALT:") is worth taking out: it costs nothing.
            if (isCommon(base)) continue;
            if (wi !== 0 && wi !== words.length - 1) continue;
            isName[i] = true;
            continue;
        }
        if (!isCapitalised(w)) continue;
        if (hasOwn(TITLES, lw)) {
            // A title counts only in front of a name; decided below.
            continue;
        }
        if (!toks[i].sentenceStart) {
            if (titleCase && isCommon(base)) continue;
            // Family words and forms of address written as names translate well as words.
            if (hasOwn(KIN, base)) continue;
            isName[i] = true;
            continue;
        }
        // Sentence start: a dictionary word is a word; an unknown word is a name when something
        // around it says so (a comma or "!" after it, "'s", a following capitalised word, a verb
        // such as "is"), otherwise it is more likely an uncommon verb or adverb.
        if (isCommon(base)) continue;
        if (/(ing|ed|ly|tion|ness|ment|ous|ful|less|able)$/.test(base) && base.length > 5) continue;
        // "!" or the end of the line prove nothing: "Freeze!" is as likely as "Ciri!", and an
        // untranslated order is worse than a transliterated name.
        var hint = /'s$/i.test(w) || /-(san|kun|chan|sama|senpai|sensei|dono)$/i.test(w);
        var k = i + 1;
        while (k < toks.length && toks[k].type === "space") k++;
        if (k < toks.length && toks[k].type === "punct" && /[,:]/.test(toks[k].t)) {
            hint = true;
        } else if (k < toks.length && toks[k].type === "word") {
            var nw = toks[k].t;
            if (isCapitalised(nw) && !takenBy[k]) hint = true;
            if (FOLLOWER_SET["w:" + lower(nw)]) hint = true;
            // "Geralt of Rivia", "Ludwig von Koopa".
            var after = nextWord(toks, k);
            if (nw !== "the" && NAME_LINKS["w:" + nw] && after >= 0 && isCapitalised(toks[after].t)) hint = true;
        }
        if (hint) isName[i] = true;
    }
    // A title right after a name is part of it ("the Pirate King"), kept as written.
    for (var t2 = 0; t2 < words.length; t2++) {
        var t2i = words[t2];
        if (takenBy[t2i] || !hasOwn(TITLES, lower(toks[t2i].t)) || !isCapitalised(toks[t2i].t)) continue;
        var pv = prevWord(toks, t2i);
        if (pv >= 0 && pv === t2i - 2 && isName[pv] === true) isName[t2i] = true;
    }
    // Titles directly before a name join it.
    for (var t = 0; t < words.length; t++) {
        var ti = words[t];
        if (takenBy[ti] || !hasOwn(TITLES, lower(toks[ti].t)) || !isCapitalised(toks[ti].t)) continue;
        var nx = nextWord(toks, ti);
        if (nx >= 0 && isName[nx]) isName[ti] = "title";
    }
    // A sentence-initial word that begins many place and character names joins the name
    // after it: "New York", "Big Smoke", "Little Rock".
    for (var f = 0; f < words.length; f++) {
        var fi = words[f];
        if (isName[fi] || takenBy[fi] || !toks[fi].sentenceStart || !isCapitalised(toks[fi].t)) continue;
        if (!NAME_STARTS["w:" + lower(toks[fi].t)]) continue;
        var fn = nextWord(toks, fi);
        if (fn === fi + 2 && isName[fn] === true) isName[fi] = true;
    }
    // Group consecutive name words (separated by single spaces) into spans; "of", "the",
    // "von" and the like inside a name keep it whole ("Kingdom of Temeria").
    var spans = [];
    for (var q = 0; q < words.length; q++) {
        var s = words[q];
        if (!isName[s]) continue;
        var e = s;
        while (true) {
            var n2 = nextWord(toks, e);
            if (n2 >= 0 && n2 === e + 2 && isName[n2]) {
                e = n2;
                continue;
            }
            if (n2 >= 0 && n2 === e + 2 && NAME_LINKS["w:" + toks[n2].t]) {
                var n3 = nextWord(toks, n2);
                if (n3 >= 0 && n3 === n2 + 2 && NAME_LINKS["w:" + toks[n3].t]) n3 = nextWord(toks, n3);
                if (n3 >= 0 && isName[n3] === true && textOf(toks, n2, n3).indexOf("  ") < 0 &&
                    !/[^\sA-Za-z\u00C0-\u024F'-]/.test(textOf(toks, n2, n3))) {
                    isName[n2] = "link";
                    e = n3;
                    continue;
                }
            }
            break;
        }
        var parts = [];
        var names = [];
        var possessive = false;
        for (var z = s; z <= e; z += 2) {
            if (toks[z].type !== "word") continue;
            var word = toks[z].t;
            if (isName[z] === "title") {
                parts.push(TITLES[lower(word)]);
            } else if (isName[z] === "link" || (toks[z].type === "word" && !isName[z])) {
                parts.push(word);
            } else {
                if (z === e && /'s$/i.test(word) && !isAllCaps(word)) {
                    word = word.substring(0, word.length - 2);
                    possessive = true;
                }
                parts.push(word);
                names.push(word);
            }
        }
        spans.push({ a: s, b: e, th: parts.join(" "), kind: "name", names: names, possessive: possessive });
        while (q + 1 < words.length && words[q + 1] <= e) q++;
    }
    return spans;
}

// Words after "Name's" that show the "'s" means "is"/"has", not a possessive.
var IS_AFTER = (
    "not gone here there dead going coming been got a an the right back out in on just always never " +
    "still so too very really my your our their alive fine okay ok safe done over late busy ready " +
    "lying hurt gonna trying waiting"
).split(" ");
var IS_AFTER_SET = {};
(function () {
    for (var i = 0; i < IS_AFTER.length; i++) IS_AFTER_SET["w:" + IS_AFTER[i]] = true;
})();

function textOf(toks, a, b)
{
    var s = "";
    for (var i = a; i <= b; i++) s += toks[i].t;
    return s;
}

function trimText(s)
{
    return s.replace(/^\s+|\s+$/g, "");
}

// Punctuation that may stand at the edge of a piece without meaning anything to the
// translator; commas and semicolons at a cut become plain spacing in Thai.
function stripEdgePunct(s)
{
    return trimText(s.replace(/^[\s,;]+/, "").replace(/[\s,;]+$/, ""));
}

// The line as both forms below see it: cleaned, cut into tokens, with the spans to protect
// (names, and slang in the content type's wording) in order. None for an empty line; a
// line too long to look at is passed on as it is.
function analyseLine(line, content)
{
    var s = str(line);
    // Braces are ours: a brace in the source would be taken for a marker on the way back.
    s = s.replace(/[{}｛｝]/g, function (c) {
        return c === "{" || c === "｛" ? "(" : ")";
    });
    s = s.replace(/[’‘]/g, "'").replace(/\s+/g, " ");
    s = trimText(s);
    if (s.length === 0) return null;
    if (s.length > MAX_LINE) return { s: s, tooLong: true };
    s = decapitalise(s);

    var toks = tokenize(s);
    var words = analyse(toks);

    var slang = findSlang(toks, content);
    var takenBy = {};
    for (var i = 0; i < slang.length; i++) {
        for (var m = slang[i].a; m <= slang[i].b; m++) takenBy[m] = true;
    }
    var nameSpans = findNames(toks, words, takenBy);
    var spans = slang.concat(nameSpans);
    spans.sort(function (x, y) {
        return x.a - y.a;
    });
    return { s: s, toks: toks, words: words, spans: spans };
}

// The cut-up form: the line is cut around every protected span, each span inside the line
// becomes a piece of its own holding only its marker (which comes back untouched, there being
// nothing in it to translate, or is kept as it was when its request fails), and spans at the
// edges never travel. Each piece is translated without the rest of the sentence, so this is
// the form for a line whose markers the translator damaged in the whole sentence.
function cutForm(L)
{
    var toks = L.toks;
    var spans = L.spans;
    // Cut the line: text between spans becomes pieces, spans become slots.
    var segs = []; // {text} or {slot}
    var pos = 0;
    var allNames = [];
    var rewriteNext = null;
    for (var si = 0; si < spans.length; si++) {
        var sp = spans[si];
        var before = textOf(toks, pos, sp.a - 1);
        if (rewriteNext !== null) {
            before = rewriteNext(before);
            rewriteNext = null;
        }
        segs.push({ text: before });
        var th = sp.th;
        // Sentence punctuation right after a span belongs with it ("Ciri!", "GERALT:").
        var after = sp.b + 1;
        var tail = "";
        while (after < toks.length && toks[after].type === "punct" && /[!?.…:]/.test(toks[after].t)) {
            tail += toks[after].t;
            after++;
        }
        // Whether the slot is cut off from its neighbours by a pause: Thai then keeps a space
        // there, where a noun would otherwise run on into the translated clause.
        var pb = sp.a - 1;
        while (pb >= 0 && toks[pb].type === "space") pb--;
        var pa = after;
        while (pa < toks.length && toks[pa].type === "space") pa++;
        var bb = sp.clause === true || (pb >= 0 && toks[pb].type === "punct");
        var ba = sp.clause === true || tail.length > 0 || (pa < toks.length && toks[pa].type === "punct");
        segs.push({ slot: { t: th + tail, kind: sp.kind, bb: bb, ba: ba } });
        if (sp.kind === "name") {
            for (var nn = 0; nn < sp.names.length; nn++) allNames.push(sp.names[nn]);
            if (sp.possessive) {
                // "Ciri's gone" is "Ciri is gone"; "Ciri's sword" reads in Thai as "Ciri, her sword".
                var nxt = nextWord(toks, sp.b);
                var isVerb = nxt >= 0 && IS_AFTER_SET["w:" + lower(toks[nxt].t)] === true;
                rewriteNext = isVerb ? function (t) {
                    return "is " + trimText(t);
                } : function (t) {
                    return "his " + trimText(t);
                };
            }
        }
        pos = after;
    }
    var rest = textOf(toks, pos, toks.length - 1);
    if (rewriteNext !== null && trimText(rest).length > 0) rest = rewriteNext(rest);
    segs.push({ text: rest });

    // Merge neighbouring slots that only punctuation or spaces separate, and drop empty text.
    var merged = [];
    for (var g = 0; g < segs.length; g++) {
        var sg = segs[g];
        if (sg.text !== undefined) {
            var clean = stripEdgePunct(sg.text);
            if (!/[A-Za-z0-9\u00C0-\u024F\u0E00-\u0E7F]/.test(clean)) {
                // Nothing to translate: keep only meaningful punctuation with the previous slot.
                var keep = trimText(sg.text).replace(/[^!?…]/g, "");
                if (merged.length > 0 && merged[merged.length - 1].slot && keep) {
                    merged[merged.length - 1].slot.t += keep;
                }
                continue;
            }
            merged.push({ text: clean });
        } else {
            var last = merged.length > 0 ? merged[merged.length - 1] : null;
            if (last && last.slot) {
                var sep = last.slot.kind === "name" && sg.slot.kind === "name" ? ", " : " ";
                if (/[!?.…:]$/.test(last.slot.t)) sep = " ";
                last.slot.t += sep + sg.slot.t;
                last.slot.ba = sg.slot.ba;
                if (sg.slot.kind !== last.slot.kind) last.slot.kind = "mixed";
            } else {
                merged.push({ slot: sg.slot });
            }
        }
    }

    // An article left dangling before a cut ("touch the | Ciri") only confuses the translator.
    for (var d = 0; d + 1 < merged.length; d++) {
        if (merged[d].text === undefined || !merged[d + 1].slot) continue;
        var cut = merged[d].text.replace(/(^|\s+)(the|a|an)$/i, "");
        merged[d].text = /[A-Za-z0-9]/.test(cut) ? cut : "";
    }
    // A piece that was only an article is gone, and "and", "or" or "with" between two slots
    // is said in Thai right there ("Yennefer และ Triss"): one web request less, and no
    // lone "and" for the translator to guess at.
    var joinedUp = [];
    for (var u = 0; u < merged.length; u++) {
        var cur = merged[u];
        if (cur.text === "") continue;
        if (cur.text !== undefined && u > 0 && u + 1 < merged.length && merged[u - 1].slot && merged[u + 1].slot &&
            hasOwn(CONNECTORS, cur.text.toLowerCase())) {
            var left = joinedUp[joinedUp.length - 1];
            left.slot.t += " " + CONNECTORS[cur.text.toLowerCase()] + " " + merged[u + 1].slot.t;
            left.slot.ba = merged[u + 1].slot.ba;
            u++;
            continue;
        }
        var prevItem = joinedUp.length > 0 ? joinedUp[joinedUp.length - 1] : null;
        if (cur.slot && prevItem && prevItem.slot) {
            prevItem.slot.t += " " + cur.slot.t;
            prevItem.slot.ba = cur.slot.ba;
            continue;
        }
        joinedUp.push(cur);
    }
    merged = joinedUp;

    var names = {};
    var parts = [];
    var mid = [];
    for (var h = 0; h < merged.length; h++) {
        var it = merged[h];
        if (it.text !== undefined) {
            parts.push(it.text);
            continue;
        }
        // A pause on either side travels as a space at that edge of the slot's text.
        var st = (it.slot.bb ? " " : "") + it.slot.t + (it.slot.ba ? " " : "");
        if (h === 0) {
            names.lead = st;
        } else if (h === merged.length - 1) {
            names.tail = st;
        } else {
            parts.push(marker(mid.length));
            mid.push(st);
        }
    }
    if (mid.length > 0) names.slots = mid;
    if (allNames.length > 0) names.names = allNames;
    return { parts: parts, names: names };
}

// The text a rewritten slang span travels as: its determiners and the like as written, then
// the plain English, capitalised like the words it stands for.
function rewritten(toks, sp)
{
    var plain = sp.plain;
    if (/^[A-Z]/.test(toks[sp.core].t)) plain = plain.charAt(0).toUpperCase() + plain.substring(1);
    return textOf(toks, sp.a, sp.core - 1) + plain;
}

// Whether the span stands cut off from what follows (punctuation or the line's end) and where
// that punctuation ends; the sentence punctuation there goes with the span.
function detachedAfter(toks, sp)
{
    var j = sp.b + 1;
    var brk = false;
    var keep = "";
    while (j < toks.length && (toks[j].type === "space" || (toks[j].type === "punct" && isClauseBreak(toks[j].t)))) {
        if (toks[j].type === "punct") {
            brk = true;
            if (/[!?.…:]/.test(toks[j].t)) keep += toks[j].t;
        }
        j++;
    }
    return { ok: brk || j >= toks.length, end: j, keep: keep };
}

function detachedBefore(toks, sp)
{
    var i = sp.a - 1;
    while (i >= 0 && toks[i].type === "space") i--;
    return i >= 0 && toks[i].type === "punct" && isClauseBreak(toks[i].t);
}

// Splits a long text at sentence ends into pieces of at most WHOLE_PIECE characters (a
// sentence longer than that stays whole) and at most MAX_PIECES pieces.
function sentencePieces(text)
{
    if (text.length <= WHOLE_PIECE) return [text];
    var sentences = text.match(/[^.!?…]+(?:[.!?…]+["')\]”’]*\s*|$)/g) || [text];
    var pieces = [];
    var cur = "";
    for (var i = 0; i < sentences.length; i++) {
        var sn = sentences[i];
        if (cur.length > 0 && cur.length + sn.length > WHOLE_PIECE && pieces.length < MAX_PIECES - 1) {
            pieces.push(trimText(cur));
            cur = "";
        }
        cur += sn;
    }
    if (trimText(cur).length > 0) pieces.push(trimText(cur));
    return pieces;
}

// The whole form: the line goes to the translator as the sentence it is, so the Thai comes
// out in Thai word order. Names and protected terms inside it travel as markers, slang as
// plain English; names, cries and forms of address cut off at an edge of the line ("Ciri,
// ...", "..., bro!") never travel.
function wholeForm(L)
{
    var toks = L.toks;
    var spans = L.spans;
    var n = toks.length;
    var allNames = [];
    function noteNames(sp)
    {
        if (sp.kind !== "name") return;
        for (var q = 0; q < sp.names.length; q++) allNames.push(sp.names[q]);
    }
    // Names called out one after another keep their comma ("Yennefer, Triss").
    function joinEdge(items)
    {
        var out = "";
        for (var q = 0; q < items.length; q++) {
            if (q > 0) out += items[q - 1].name && items[q].name && !/[!?.…:]$/.test(items[q - 1].t) ? ", " : " ";
            out += items[q].t;
        }
        return out;
    }
    function edgeItem(sp, keep)
    {
        return { t: sp.th + keep, name: sp.kind === "name" };
    }

    // Spans at the start, each followed by a pause.
    var lead = [];
    var pos = 0;
    var first = 0;
    while (first < spans.length && spans[first].a === pos && !spans[first].possessive) {
        var da = detachedAfter(toks, spans[first]);
        if (!da.ok) break;
        lead.push(edgeItem(spans[first], da.keep));
        noteNames(spans[first]);
        pos = da.end;
        first++;
    }
    // Spans at the end, each after a pause. The line's closing punctuation stays with the
    // sentence, which it tells the translator about ("..., homie?" is a question); finish puts
    // it back after the tail.
    var tail = [];
    var end = n;
    var last = spans.length - 1;
    var closing = "";
    while (last >= first) {
        var sp = spans[last];
        var after = detachedAfter(toks, sp);
        if (after.end < end || sp.possessive) break;
        if (!(sp.clause || detachedBefore(toks, sp))) break;
        if (end === n) {
            closing = after.keep;
            tail.unshift(edgeItem(sp, ""));
        } else {
            tail.unshift(edgeItem(sp, after.keep));
        }
        noteNames(sp);
        end = sp.a;
        last--;
    }

    // The sentence between them, protected spans replaced.
    var text = "";
    var slots = [];
    var si = first;
    for (var t = pos; t < end; t++) {
        if (si <= last && spans[si].a === t) {
            var s2 = spans[si];
            if (s2.plain !== undefined && s2.plain !== null) {
                text += rewritten(toks, s2);
            } else {
                var pb = t - 1;
                while (pb >= 0 && toks[pb].type === "space") pb--;
                var pa = s2.b + 1;
                while (pa < n && toks[pa].type === "space") pa++;
                // A pause on either side travels as a space at that edge of the slot's text.
                var bb = s2.clause === true || (pb >= 0 && toks[pb].type === "punct");
                var ba = s2.clause === true || (pa < n && toks[pa].type === "punct");
                text += marker(slots.length) + (s2.possessive ? "'s" : "");
                slots.push((bb ? " " : "") + s2.th + (ba ? " " : ""));
                noteNames(s2);
            }
            t = s2.b;
            si++;
            continue;
        }
        text += toks[t].t;
    }
    text = stripEdgePunct(text);
    var parts = [];
    if (/[A-Za-z0-9\u00C0-\u024F\u0E00-\u0E7F]/.test(text)) {
        parts = sentencePieces(text.replace(/[.!?…:]*$/, "") + (closing || text.match(/[.!?…:]*$/)[0]));
    } else if (tail.length > 0) {
        // Nothing left to translate: the cries and names at the edges are the whole line.
        tail[tail.length - 1].t += closing;
        lead = lead.concat(tail);
        tail = [];
    }

    var names = { whole: true };
    if (lead.length > 0) names.lead = joinEdge(lead) + " ";
    if (tail.length > 0) names.tail = " " + joinEdge(tail);
    if (slots.length > 0) names.slots = slots;
    if (allNames.length > 0) names.names = allNames;
    return { parts: parts, names: names };
}

function prepareCore(line, content)
{
    var L = analyseLine(line, content);
    if (L === null) return { parts: [], names: {} };
    if (L.tooLong) return { parts: [L.s], names: {} };
    var whole = wholeForm(L);
    var out = { parts: whole.parts, names: whole.names, marker: MARKER_LEFTOVER };
    if (whole.names.slots) out.cut = cutForm(L);
    return out;
}

function prepare(line, content)
{
    try {
        return JSON.stringify(prepareCore(line, contentCode(content)));
    } catch (e) {
        try {
            return JSON.stringify({ parts: [trimText(str(line))], names: {} });
        } catch (e2) {
            return "{\"parts\":[],\"names\":{}}";
        }
    }
}

// ---------------------------------------------------------------------------------------------
// finish and Thai tidying

var SOFT = "\u0001"; // join point between a slot and translated text
var HARD = "\u0002"; // join point with a pause: always one space

function isThaiChar(ch)
{
    return ch !== "" && /[\u0E00-\u0E7F]/.test(ch);
}

// Resolves the join points: Thai meets Thai without a space (Thai writes a clause as one
// run), everything else gets one space.
function resolveJoins(s)
{
    var out = "";
    for (var i = 0; i < s.length; i++) {
        var ch = s.charAt(i);
        if (ch !== SOFT && ch !== HARD) {
            out += ch;
            continue;
        }
        var j = i;
        var hard = false;
        while (j < s.length && (s.charAt(j) === SOFT || s.charAt(j) === HARD || s.charAt(j) === " ")) {
            if (s.charAt(j) === HARD) hard = true;
            j++;
        }
        var k = out.length;
        while (k > 0 && out.charAt(k - 1) === " ") k--;
        out = out.substring(0, k);
        var prev = out.charAt(out.length - 1);
        var next = s.charAt(j);
        if (out.length > 0 && j < s.length) {
            if (hard || !(isThaiChar(prev) && isThaiChar(next))) out += " ";
        }
        i = j - 1;
    }
    return out;
}

function tidyThai(s)
{
    s = str(s);
    // Markers that lost their slot, in whatever form they came back in.
    s = s.replace(new RegExp(MARKER_LEFTOVER, "g"), " ");
    s = s.replace(/[\u0000-\u0008\u000B-\u001F\u007F\u200B\uFEFF]/g, "");
    s = s.replace(/\s+/g, " ");
    // A name put back before its possessive ending keeps it ("Ciri's").
    s = s.replace(/([A-Za-z\u00C0-\u024F]) +('s)(?![A-Za-z])/g, "$1$2");
    // No space before closing punctuation, none after opening brackets.
    s = s.replace(/ +([!?,.:;…)\]」』])/g, "$1");
    s = s.replace(/([(\[「『]) +/g, "$1");
    // Doubled punctuation from joining pieces ("!!", ",,", "..", "? ?").
    s = s.replace(/,(\s*,)+/g, ",");
    s = s.replace(/([!?])(\s*\1)+/g, "$1");
    s = s.replace(/([^.])\.\.(?!\.)/g, "$1.");
    s = s.replace(/\.{4,}/g, "...");
    s = s.replace(/([,;:])\s*([!?.])/g, "$2");
    // Thai does not use commas or full stops between Thai words: a space marks the pause.
    s = s.replace(/([\u0E00-\u0E7F])\s*[,;]\s*(?=[\u0E00-\u0E7F])/g, "$1 ");
    s = s.replace(/([\u0E00-\u0E7F])\.\s+(?=[\u0E00-\u0E7F])/g, "$1 ");
    s = s.replace(/([\u0E00-\u0E7F])[.,;]$/, "$1");
    s = s.replace(/([\u0E00-\u0E7F])\s*[.,;]\s*$/, "$1");
    // A Thai subtitle does not end in a full stop, even after a name ("ขอบคุณ Ciri.").
    if (THAI_RE.test(s)) s = s.replace(/([^.\s])\s*\.$/, "$1");
    // Leading punctuation left over from a cut.
    s = s.replace(/^[\s,;.:]+/, "");
    s = s.replace(/\s+/g, " ");
    return trimText(s);
}

function parseNames(namesJSON)
{
    var v = null;
    try {
        v = JSON.parse(str(namesJSON));
    } catch (e) {
        v = null;
    }
    var r = { lead: "", tail: "", slots: [], whole: false };
    if (v === null || typeof v !== "object") return r;
    if (Array.isArray(v)) {
        for (var i = 0; i < v.length; i++) r.slots.push(typeof v[i] === "string" ? v[i] : "");
        return r;
    }
    if (typeof v.lead === "string") r.lead = v.lead;
    if (typeof v.tail === "string") r.tail = v.tail;
    r.whole = v.whole === true;
    if (Array.isArray(v.slots)) {
        for (var j = 0; j < v.slots.length; j++) r.slots.push(typeof v.slots[j] === "string" ? v.slots[j] : "");
    }
    return r;
}

// A slot's text at its join points: a space at an edge is a pause there.
function slotText(t)
{
    return t.replace(/^\s+/, HARD).replace(/\s+$/, HARD);
}

// Puts every slot in place of its marker in a whole sentence; null when a marker is missing,
// repeated or unreadable, since the line is then better translated cut up.
function restoreWhole(body, n)
{
    var used = {};
    var broken = false;
    body = body.replace(new RegExp("\\s*" + MARKER_ANY + "\\s*", "g"), function (m0, digits) {
        var idx = markerNumber(digits);
        if (idx >= 0 && idx < n.slots.length && !used[idx]) {
            used[idx] = true;
            return SOFT + slotText(n.slots[idx]) + SOFT;
        }
        broken = true;
        return HARD;
    });
    if (broken || new RegExp(MARKER_LEFTOVER).test(body)) return null;
    for (var i = 0; i < n.slots.length; i++) {
        if (!used[i]) return null;
    }
    return body;
}

// Puts the slots back in a line translated in pieces, forgiving what the translator did to
// a marker: a slot whose marker was lost still shows, at the end.
function restoreCut(body, n)
{
    var used = {};
    body = body.replace(new RegExp("\\s*" + MARKER_ANY + "\\s*", "g"), function (m0, digits) {
        var idx = markerNumber(digits);
        if (idx >= 0 && idx < n.slots.length && !used[idx]) {
            used[idx] = true;
            return SOFT + slotText(n.slots[idx]) + SOFT;
        }
        // Something stood here; keep the words around it apart.
        return HARD;
    });
    // A marker handed back in other brackets ("(0)", "[0]") still marks its place.
    for (var k = 0; k < n.slots.length; k++) {
        if (used[k]) continue;
        var loose = new RegExp("\\s*[(\\[（［]\\s*" + k + "\\s*[)\\]）］]\\s*");
        if (loose.test(body)) {
            used[k] = true;
            body = body.replace(loose, SOFT + slotText(n.slots[k]) + SOFT);
        }
    }
    var lost = [];
    for (var i = 0; i < n.slots.length; i++) {
        if (!used[i] && trimText(n.slots[i])) lost.push(trimText(n.slots[i]));
    }
    if (lost.length > 0) body += SOFT + lost.join(" ");
    return body;
}

// The final line, or null when the whole sentence has to go again cut up.
function finishCore(joined, namesJSON)
{
    var n = parseNames(namesJSON);
    var body = n.whole ? restoreWhole(str(joined), n) : restoreCut(str(joined), n);
    if (body === null) return null;
    var out = "";
    if (trimText(n.lead)) out += slotText(n.lead) + SOFT;
    out += body;
    if (trimText(n.tail)) {
        // The sentence's closing punctuation belongs after what is called out at its end.
        var closing = n.whole ? /[!?.…]+(?=[\s\u0001\u0002]*$)/.exec(out) : null;
        if (closing) out = out.substring(0, closing.index) + out.substring(closing.index + closing[0].length);
        out += SOFT + slotText(n.tail) + (closing ? closing[0] : "");
    }
    // A slot that ends a sentence ("Ciri!") is followed by a space, not glued to the next clause.
    out = out.replace(/([!?:…])\u0001/g, "$1" + HARD);
    return tidyThai(resolveJoins(out));
}

function finish(joined, namesJSON, content)
{
    try {
        var line = finishCore(joined, namesJSON, contentCode(content));
        return line === null ? undefined : line;
    } catch (e) {
        try {
            return tidyThai(str(joined));
        } catch (e2) {
            return str(joined);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// wordCount

function isCJK(code)
{
    return (code >= 0x3040 && code <= 0x30FF) || (code >= 0x3400 && code <= 0x9FFF) ||
        (code >= 0xF900 && code <= 0xFAFF) || (code >= 0xFF66 && code <= 0xFF9F);
}

function wordCountCore(line)
{
    var s = str(line);
    if (s.length > 100000) s = s.substring(0, 100000);
    var pieces = s.split(/[\s\u3000]+/);
    var count = 0;
    for (var i = 0; i < pieces.length; i++) {
        var p = pieces[i];
        if (p.length === 0) continue;
        // Chinese and Japanese run words together: count about two characters a word.
        var cjk = 0;
        for (var c = 0; c < p.length; c++) {
            if (isCJK(p.charCodeAt(c))) cjk++;
        }
        if (cjk > 1) {
            count += Math.max(1, Math.floor(cjk / 2));
            continue;
        }
        // Pure punctuation or emoji is not a word.
        if (/[A-Za-z0-9\u00C0-\u024F\u0370-\u052F\u0E00-\u0E7F\uAC00-\uD7AF]/.test(p) || cjk === 1) count++;
    }
    return count;
}

function wordCount(line)
{
    try {
        return String(wordCountCore(line));
    } catch (e) {
        return "0";
    }
}

// ---------------------------------------------------------------------------------------------
// AI prompts

var GARBAGE_WORD = "NOT_A_SENTENCE";

var STYLE = {
    game: "You translate video game dialogue, subtitles and on-screen text into Thai for Thai gamers. " +
        "Write natural spoken Thai that fits the speaker (soldier, villain, friend, shopkeeper). " +
        "Use the words Thai players use: บอส เควสต์ เลเวล ฟาร์ม บัฟ เนิร์ฟ สกิล ไอเทม. " +
        "Keep names of characters, places, items, skills and factions in English as written.",
    anime: "You translate anime dialogue into Thai the way a good Thai fansub does. " +
        "Write lively spoken Thai with fitting pronouns (ฉัน ผม นาย แก เธอ) and particles (นะ สิ เถอะ ล่ะ) " +
        "to match each character. Keep names in English; render senpai as รุ่นพี่, sensei as อาจารย์, " +
        "onii-chan as พี่ชาย; keep -san/-kun/-chan on names as written.",
    general: "You translate video and film subtitles into natural, fluent Thai as a professional subtitler would. " +
        "Keep names of people, places and brands in English as written."
};

var RULES = "Rules: translate only the current line; the earlier lines are context to tell who speaks " +
    "and what is meant. Translate slang, jokes and swearing by meaning with the same tone in Thai " +
    "(crackheads -> พวกติดยา, noob -> นูบ, damn it -> ให้ตายสิ), never word for word. " +
    "Keep it short like a subtitle. Reply with the Thai line only: no quotes, no notes, no romanisation, " +
    "no English, no labels. If the current line is not language at all (OCR noise, random letters or " +
    "symbols, a lone number), reply exactly " + GARBAGE_WORD + ".";

function sysPrompt(content)
{
    try {
        return STYLE[contentCode(content)] + "\n" + RULES;
    } catch (e) {
        return STYLE.general + "\n" + RULES;
    }
}

function oneLine(s, max)
{
    s = str(s).replace(/\s+/g, " ");
    s = trimText(s);
    return s.length > max ? s.substring(0, max) + "…" : s;
}

function geminiUserPrompt(line, contextJSON, content)
{
    try {
        var cur = oneLine(line, 2000);
        var ctx = [];
        try {
            var v = JSON.parse(str(contextJSON));
            if (Array.isArray(v)) {
                for (var i = 0; i < v.length; i++) {
                    if (typeof v[i] !== "string") continue;
                    var c = oneLine(v[i], 300);
                    if (c.length > 0 && c !== cur) ctx.push(c);
                }
            }
        } catch (e) {
            ctx = [];
        }
        ctx = ctx.slice(-3);
        var kind = { game: "game", anime: "anime", general: "video" }[contentCode(content)];
        var p = "";
        if (ctx.length > 0) {
            p += "Earlier lines of the " + kind + " (context only):\n";
            for (var j = 0; j < ctx.length; j++) p += "- " + ctx[j] + "\n";
            p += "\n";
        }
        p += "Current line to translate into Thai:\n" + cur;
        return p;
    } catch (e2) {
        return "Current line to translate into Thai:\n" + str(line);
    }
}

// ---------------------------------------------------------------------------------------------
// checkGemini

function countMatches(s, re)
{
    var m = s.match(re);
    return m ? m.length : 0;
}

function lettersOnly(s)
{
    return s.toLowerCase().replace(/[^a-z0-9\u0E00-\u0E7F]/g, "");
}

var PREFIX_RE = new RegExp(
    "^\\s*(?:[-*•>#]+\\s*|\\d+[.)]\\s+|(?:thai(?:\\s+translation)?|translation|translated|th|output|answer|" +
        "result|subtitle|คำแปล|แปล|แปลว่า|ภาษาไทย|ไทย)\\s*[:：=\\-–—]\\s*|→\\s*|=>\\s*)",
    "i");

var EXPLAIN_RE = /^\s*[(\[]?\s*(?:note|notes|explanation|literally|lit\.|context|translator'?s? note|หมายเหตุ|อธิบาย|คำอธิบาย|english|original|source|romaji|romanization|romanisation)(?![A-Za-z])/i;

function isGarbageAnswer(s)
{
    var t = trimText(s).replace(/^[\s"'`*_\[(<]+|[\s"'`*_\])>.!]+$/g, "");
    if (t.length === 0) return false;
    if (/^not[\s_-]*a[\s_-]*sentence$/i.test(t)) return true;
    if (/^(garbage|skip|none|n\/a|null)$/i.test(t)) return true;
    // The model explaining in English instead of using the agreed word.
    if (!THAI_RE.test(t) &&
        /not[\s_-]*(?:a|an)?[\s_-]*(?:real |valid |complete |meaningful )?(?:sentence|language|text)|gibberish|ocr noise|random (?:letters|characters|symbols)|meaningless/i
            .test(t)) {
        return true;
    }
    if (t.length <= 30 && /^(ไม่ใช่ประโยค|ไม่ใช่ข้อความ|ข้อความไม่มีความหมาย|อ่านไม่ออก)/.test(t)) return true;
    return false;
}

function stripQuotes(s)
{
    var pairs = [["\"", "\""], ["'", "'"], ["“", "”"], ["‘", "’"], ["「", "」"], ["『", "』"], ["«", "»"],
        ["`", "`"], ["*", "*"], ["_", "_"]];
    var changed = true;
    while (changed && s.length >= 2) {
        changed = false;
        for (var i = 0; i < pairs.length; i++) {
            var o = pairs[i][0];
            var c = pairs[i][1];
            if (s.charAt(0) === o && s.charAt(s.length - 1) === c) {
                s = trimText(s.substring(1, s.length - 1));
                changed = true;
            }
        }
    }
    return s;
}

function checkCore(output, line)
{
    var raw = str(output);
    var src = trimText(str(line).replace(/\s+/g, " "));
    if (raw.length > MAX_OUTPUT) return { garbage: false, th: "" };
    var s = raw.replace(/\r/g, "");
    // Markup: code fences, HTML tags, bold and italics markers.
    s = s.replace(/```[a-zA-Z]*\n?/g, "").replace(/<\/?[a-zA-Z][^>]*>/g, "");
    s = s.replace(/\*\*|__/g, "");
    if (isGarbageAnswer(s)) return { garbage: true, th: "" };

    var lines = s.split("\n");
    var picked = [];
    var srcLines = Math.max(1, str(line).split("\n").length);
    for (var i = 0; i < lines.length; i++) {
        var l = trimText(lines[i]);
        if (l.length === 0) continue;
        if (EXPLAIN_RE.test(l)) {
            if (picked.length > 0) break;
            continue;
        }
        var prev;
        do {
            prev = l;
            l = trimText(l.replace(PREFIX_RE, ""));
            l = stripQuotes(l);
        } while (l !== prev && l.length > 0);
        if (!THAI_RE.test(l)) {
            if (isGarbageAnswer(l) && picked.length === 0) return { garbage: true, th: "" };
            continue;
        }
        // The English given alongside: "Let's go - ไปกันเถอะ", "ไปกันเถอะ — Let's go".
        var sides = /^([^\u0E00-\u0E7F]*[A-Za-z][^\u0E00-\u0E7F]*?)\s+[-–—=→|/]+\s+(.*[\u0E00-\u0E7F].*)$/.exec(l);
        if (sides) l = stripQuotes(trimText(sides[2]));
        l = l.replace(/\s+[-–—=→|/]+\s+[^\u0E00-\u0E7F]*[A-Za-z][^\u0E00-\u0E7F]*$/, "");
        // A trailing explanation in brackets: "(แปลตรงตัว: ...)", "(lit. ...)".
        l = l.replace(/\s*[(\[](?:lit\.|literally|note|หมายเหตุ|แปลตรงตัว|แปลว่า)[^)\]]*[)\]]\s*$/i, "");
        l = l.replace(/\s*[(\[][^)\]\u0E00-\u0E7F]*[)\]]\s*$/, function (m0) {
            // An English aside with no Thai in it, unless the source itself has brackets.
            return /[(\[]/.test(src) ? m0 : "";
        });
        l = stripQuotes(trimText(l));
        picked.push(l);
        if (picked.length >= srcLines) break;
    }
    var th = tidyThai(picked.join(" "));
    if (th.length === 0) return { garbage: false, th: "" };

    // Must really be Thai: Latin letters that are not names from the source must not outweigh it.
    var thai = countMatches(th, THAI_LETTER_RE);
    var srcWords = {};
    var sw = src.match(/[A-Za-z\u00C0-\u024F][A-Za-z0-9\u00C0-\u024F'-]*/g) || [];
    for (var w = 0; w < sw.length; w++) srcWords["w:" + sw[w].toLowerCase()] = true;
    var foreign = 0;
    var ow = th.match(/[A-Za-z\u00C0-\u024F][A-Za-z0-9\u00C0-\u024F'-]*/g) || [];
    for (var o = 0; o < ow.length; o++) {
        if (!srcWords["w:" + ow[o].toLowerCase()] || isCommon(ow[o])) foreign += ow[o].length;
    }
    if (thai < 2 || foreign > thai) return { garbage: false, th: "" };
    // An echo of the English with a few Thai letters sprinkled in.
    var latin = countMatches(th, LATIN_LETTER_RE);
    if (src.length > 0 && latin > 0 && lettersOnly(th.replace(/[\u0E00-\u0E7F]/g, "")) === lettersOnly(src) &&
        latin >= thai) {
        return { garbage: false, th: "" };
    }
    // Wildly longer than the source: the model explained or continued the story.
    if (th.length > 3 * Math.max(src.length, 1) + 40) return { garbage: false, th: "" };
    return { garbage: false, th: th };
}

function checkGemini(output, line)
{
    try {
        return JSON.stringify(checkCore(output, line));
    } catch (e) {
        return "{\"garbage\":false,\"th\":\"\"}";
    }
}
