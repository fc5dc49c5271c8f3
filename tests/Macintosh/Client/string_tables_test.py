#!/usr/bin/env python3
"""Every text the two applications look up is in every string table they ship.

The applications look texts up through zvLoginCtrlText (table "ZVLoginCtrl",
the login controller's, which the set-up utility ships too for the shared
alert helpers) and zvSetupText (table "ZVPrinterUtility"), each with a
literal key and its English default at the call. This test reads those calls
from the sources and checks each shipped table: it holds every key the code
looks up and none that it does not, its English text is the code's default,
and each translation keeps the placeholders ("%0", "%@", "%d", "%1$@") of
the default. A button or menu item in Chinese names its access key as GTK's
own translations do, "取消(_C)"; no other text names one.
Each table's glossary (Resources/<table>.glossary) fixes one term per concept
and language: the texts that name a concept use its term, and no text uses a
word the term replaces, and texts of two concepts never read the same, nor
does one word name two concepts in a language; the
authorization policy's texts are held to the set-up utility's glossary as
texts of its table. The desktop entries and the authorization message speak
the same languages, each entry by its window's own title and with search
words of its own. An alert's title is one sentence without a full stop.

Usage: string_tables_test.py SOURCE_DIR
"""
import configparser
import plistlib
import re
import sys
import unittest
import xml.etree.ElementTree as ElementTree
from pathlib import Path

LANGUAGES = {"en", "de", "fr", "it", "es", "zh-Hans"}
LOOKUPS = {"zvLoginCtrlText": "ZVLoginCtrl", "zvSetupText": "ZVPrinterUtility"}
LITERAL = r'"(?:[^"\\]|\\.)*"'
CALL = re.compile(r"\b(" + "|".join(LOOKUPS) + r")\(\s*(" + LITERAL + r")\s*,\s*((?:" + LITERAL + r"\s*)+)\)")
ANY_CALL = re.compile(r"\b(" + "|".join(LOOKUPS) + r")\(")
# The tables' own numbered "%0", and printf's forms with "%@" (positional or not).
PLACEHOLDER = re.compile(r"%(?:%|(?:\d+\$)?[-+#0]*\d*(?:\.\d+)?(?:ll|l|h|z)?[@dDiuxXfegcsp]|\d)")
# GTK's form of an access key where the script has no letter to underline.
ACCESS_KEY = re.compile(r"\(_([A-Z0-9])\)")
# An alert's title: the first text of the calls that show one, and of a
# failure or note whose first line is its title.
ALERT_TITLE = re.compile(r"(?:zvNSNote|zvNSFailure|zvSetupFailure|zvSetupNote|AlertCause|\bAlert|alertWithMessageText"
                         r"|ZVUserFolderAlert\{|ZVJobAlert\{|ZVAlertKind::\w+,|data\.message\s*=)\(?\s*(?:k\w+,\s*)?"
                         r"(?:\w+\(\s*(?:data,\s*)?)?(" + "|".join(LOOKUPS) + r")\(\s*\"(\w+)\"")
WINDOW_TITLE = re.compile(r"window->setTitle\(\s*(?:" + "|".join(LOOKUPS) + r")\(\s*\"(\w+)\"")
SOURCE = Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
CLIENT = SOURCE / "Macintosh" / "Client"
RESOURCES = {
    "ZVLoginCtrl": CLIENT / "ZarvelinLoginController" / "Resources",
    "ZVPrinterUtility": CLIENT / "ZarvelinPrinterUtility" / "Resources",
}


PACKAGING = SOURCE / "packaging"
# The desktop's name for a table's language.
DESKTOP_LANGUAGE = {"de": "de", "fr": "fr", "it": "it", "es": "es", "zh-Hans": "zh_CN"}
# Each program's name in its table, and its desktop entry.
PROGRAM_NAMES = (("ZVPrinterUtility", "Utility_Title"), ("ZVLoginCtrl", "Controller_Title"))
DESKTOP_ENTRIES = ("zarvelin-printer-utility.desktop", "zarvelin-login-controller.desktop")
# French typography: a no-break space before the colon and inside the
# guillemets, a narrow one before the semicolon, question and exclamation marks.
# A command's syntax is no punctuation: "SERVEUR[:PORT]".
FRENCH_SPACING = re.compile(r"(?<![\u00A0\[])[:»]|«(?!\u00A0)|(?<!\u202F)[;?!]")


def unquote(literals: str) -> str:
    """The C++ text of adjacent string literals (UTF-8 source, C escapes)."""
    raw = "".join(part[1:-1] for part in re.findall(LITERAL, literals))
    return raw.encode().decode("unicode_escape").encode("latin-1").decode()


def source_files():
    return [path for path in CLIENT.rglob("*") if path.suffix in (".cpp", ".h")]


def lookups() -> dict[str, dict[str, str]]:
    """table -> key -> default text, over every call in the sources."""
    found: dict[str, dict[str, str]] = {table: {} for table in LOOKUPS.values()}
    for path in source_files():
        for match in CALL.finditer(path.read_text(encoding="utf-8")):
            found[LOOKUPS[match.group(1)]].setdefault(unquote(match.group(2)), unquote(match.group(3)))
    return found


def table(table_name: str, language: str) -> dict[str, str]:
    with open(RESOURCES[table_name] / f"{language}.lproj" / f"{table_name}.strings", "rb") as file:
        return plistlib.load(file)


POLICY = "org.zarvelin.setup-helper.policy"
XML_LANG = "{http://www.w3.org/XML/1998/namespace}lang"


def policy_texts(element: str) -> dict[str | None, str]:
    """The desktop's language (None: English) -> the policy action's text."""
    action = ElementTree.parse(PACKAGING / POLICY).find("action")
    return {node.get(XML_LANG): node.text for node in action.findall(element)}


def worded_texts(table_name: str, language: str) -> dict[str, str]:
    """The texts a glossary holds: the table's, and for the set-up
    utility's, the authorization policy's that pkexec shows for it."""
    texts = table(table_name, language)
    if table_name == "ZVPrinterUtility":
        desktop = DESKTOP_LANGUAGE.get(language)
        texts |= {f"policy.{element}": policy_texts(element)[desktop] for element in ("description", "message")}
    return texts


def glossary(table_name: str) -> dict:
    with open(RESOURCES[table_name] / f"{table_name}.glossary", "rb") as file:
        return plistlib.load(file)


def uses_word(text: str, word: str) -> bool:
    """Whole words in alphabetic scripts, any occurrence in Chinese."""
    if any(ord(character) >= 0x2E80 for character in word):
        return word in text
    return re.search(r"(?<!\w)" + re.escape(word) + r"(?!\w)", text, re.IGNORECASE) is not None


def words_of_two_concepts(glossaries: list[dict]) -> list[tuple[str, str, str, str]]:
    """(language, word, concept, other concept) for each term or form that
    names two concepts in one language: German once called both the local
    print engine and CUPS "Druckdienst". A concept of the same name in two
    glossaries is one concept."""
    named: dict[tuple[str, str], str] = {}
    clashes = []
    for entries in glossaries:
        for concept, entry in sorted(entries.items()):
            for language in sorted(LANGUAGES & set(entry)):
                words = entry[language]
                for word in {words["term"], *words.get("forms", [])}:
                    first = named.setdefault((language, word.casefold()), concept)
                    if first != concept:
                        clashes.append((language, word, first, concept))
    return clashes


def is_named_access_key(text: str) -> bool:
    """No access key, or one "(_X)" that ends the text but for an ellipsis;
    never "(X)", which GTK shows as text."""
    named = ACCESS_KEY.findall(text)
    if text.count("(_") != len(named) or len(named) > 1 or re.search(r"[(（][A-Z0-9][)）]", text):
        return False
    return not named or text.rstrip("…").endswith(f"(_{named[0]})")


class StringTables(unittest.TestCase):
    def setUp(self):
        self.lookups = lookups()

    def test_every_lookup_names_its_key_and_default_as_literals(self):
        # A lookup the pattern cannot read would escape every other check.
        for path in source_files():
            text = path.read_text(encoding="utf-8")
            calls = [m.start() for m in ANY_CALL.finditer(text) if not self.is_definition(text, m)]
            readable = {m.start() for m in CALL.finditer(text)}
            for start in calls:
                with self.subTest(file=str(path.relative_to(SOURCE)), offset=start):
                    self.assertIn(start, readable, text[start : start + 80])

    @staticmethod
    def is_definition(text: str, match: re.Match) -> bool:
        return bool(re.match(r"\w+\(\s*char const\*", text[match.start() :]))

    def test_the_lookups_are_found(self):
        # The fixed keys of the prompts and of the set-up dialogs.
        self.assertEqual(self.lookups["ZVLoginCtrl"]["InvalidBC"], "%0 is not valid")
        self.assertEqual(self.lookups["ZVLoginCtrl"]["OK"], "OK")
        self.assertEqual(self.lookups["ZVPrinterUtility"]["NewPrinter_Server"], "Routing server:")

    def test_each_table_ships_in_the_six_languages(self):
        for name, folder in RESOURCES.items():
            with self.subTest(table=name):
                shipped = {path.parent.name.removesuffix(".lproj") for path in folder.glob(f"*.lproj/{name}.strings")}
                self.assertEqual(shipped, LANGUAGES)

    def test_every_table_holds_exactly_the_keys_the_code_looks_up(self):
        for name in RESOURCES:
            for language in sorted(LANGUAGES):
                with self.subTest(table=name, language=language):
                    texts = table(name, language)
                    self.assertEqual(sorted(set(self.lookups[name]) - set(texts)), [], "missing")
                    self.assertEqual(sorted(set(texts) - set(self.lookups[name])), [], "not looked up")
                    self.assertTrue(all(isinstance(text, str) and text.strip() for text in texts.values()))

    def test_the_english_table_is_the_code_default(self):
        for name in RESOURCES:
            with self.subTest(table=name):
                self.assertEqual(table(name, "en"), self.lookups[name])

    def test_translations_keep_the_placeholders(self):
        for name in RESOURCES:
            for language in sorted(LANGUAGES - {"en"}):
                texts = table(name, language)
                for key, default in self.lookups[name].items():
                    with self.subTest(table=name, language=language, key=key):
                        self.assertEqual(sorted(PLACEHOLDER.findall(texts.get(key, ""))),
                                         sorted(PLACEHOLDER.findall(default)))

    def test_translations_are_not_left_in_english(self):
        # Short words may be the same in two languages ("OK", "Code"); a
        # sentence that is, was forgotten.
        for name in RESOURCES:
            english = table(name, "en")
            for language in sorted(LANGUAGES - {"en"}):
                texts = table(name, language)
                with self.subTest(table=name, language=language):
                    same = [key for key, text in english.items() if len(text.split()) > 3 and texts.get(key) == text]
                    self.assertEqual(same, [])


    def test_texts_naming_a_concept_use_the_glossary_term(self):
        for name in RESOURCES:
            for concept, entry in glossary(name).items():
                for language in sorted(LANGUAGES):
                    words = entry[language]
                    accepted = [words["term"], *words.get("forms", [])]
                    texts = worded_texts(name, language)
                    for key in entry["keys"]:
                        with self.subTest(table=name, concept=concept, language=language, key=key):
                            self.assertTrue(any(word.casefold() in texts[key].casefold() for word in accepted),
                                            f"{texts[key]!r} does not say {accepted}")

    def test_no_text_uses_a_word_the_glossary_replaces(self):
        for name in RESOURCES:
            for concept, entry in glossary(name).items():
                for language in sorted(LANGUAGES):
                    texts = worded_texts(name, language)
                    for word in entry[language].get("replaces", []):
                        with self.subTest(table=name, concept=concept, language=language, word=word):
                            used = [key for key, text in texts.items() if uses_word(text, word)]
                            self.assertEqual(used, [], f"{word!r} for {entry[language]['term']!r}")

    def test_texts_of_two_concepts_never_read_the_same(self):
        # A check box and the tab that holds it, both "Anmeldung", read as
        # one thing.
        for name in RESOURCES:
            concepts: dict[str, set[str]] = {}
            for concept, entry in glossary(name).items():
                for key in entry["keys"]:
                    concepts.setdefault(key, set()).add(concept)
            for language in sorted(LANGUAGES):
                texts = worded_texts(name, language)
                seen: dict[str, tuple[str, set[str]]] = {}
                clashes = []
                for key in sorted(concepts):
                    first, named = seen.setdefault(texts[key].rstrip(":：\u00A0…").casefold(), (key, concepts[key]))
                    if not named & concepts[key]:
                        clashes.append((first, key, texts[key]))
                with self.subTest(table=name, language=language):
                    self.assertEqual(clashes, [])

    def test_the_glossaries_agree_where_they_share_a_concept(self):
        first, second = (glossary(name) for name in RESOURCES)
        for concept in sorted(set(first) & set(second)):
            with self.subTest(concept=concept):
                self.assertEqual({language: first[concept][language] for language in LANGUAGES},
                                 {language: second[concept][language] for language in LANGUAGES})

    def test_no_word_names_two_concepts(self):
        self.assertEqual(words_of_two_concepts([glossary(name) for name in RESOURCES]), [])

    def test_the_check_of_words_sees_one_word_for_two_concepts(self):
        # The glossary as German once had it, the print engine named as CUPS.
        engine = {"de": {"term": "Druckdienst"}, "en": {"term": "print engine"}, "keys": []}
        cups = {"de": {"term": "Drucksystem", "forms": ["druckdienst"]}, "en": {"term": "printing service"},
                "keys": []}
        self.assertEqual(words_of_two_concepts([{"print engine": engine}, {"printing service": cups}]),
                         [("de", "druckdienst", "print engine", "printing service")])
        self.assertEqual(words_of_two_concepts([{"print engine": engine}, {"print engine": engine}]), [])

    def test_an_ellipsis_is_one_character(self):
        for name in RESOURCES:
            for language in sorted(LANGUAGES):
                with self.subTest(table=name, language=language):
                    self.assertEqual([key for key, text in table(name, language).items() if "..." in text], [])

    def test_french_punctuation_keeps_its_no_break_spaces(self):
        # A plain space lets a line break before the colon, and two kinds of
        # space before one mark read as a slip: one rule for every text.
        for name in RESOURCES:
            with self.subTest(table=name):
                texts = table(name, "fr")
                self.assertEqual([(key, text) for key, text in texts.items() if FRENCH_SPACING.search(text)], [])

    def test_quotation_marks_are_typographic(self):
        for name in RESOURCES:
            for language in sorted(LANGUAGES):
                with self.subTest(table=name, language=language):
                    self.assertEqual([key for key, text in table(name, language).items() if '"' in text], [])

    def test_italian_instructions_address_the_reader_informally(self):
        # "Verifica le impostazioni", as every other instruction: an
        # infinitive that opens a statement ("Verificare le impostazioni.")
        # reads as a notice among commands. A question may open with one.
        infinitive = re.compile(r"[A-Z]\w*(?:are|ere|ire)")
        for name in RESOURCES:
            with self.subTest(table=name):
                sentences = [(key, sentence.strip()) for key, text in table(name, "it").items()
                             for sentence in re.split(r"(?<=[.;:!])\s+|\n", text)]
                self.assertEqual([(key, sentence) for key, sentence in sentences
                                  if not sentence.endswith("?") and infinitive.fullmatch(sentence.split(" ")[0])], [])

    def test_chinese_access_keys_are_named_in_gtks_form(self):
        # Without a Latin letter in a title GTK gives it no access key; the
        # title names one, once, last but for a trailing "…": "选择(_S)…".
        # "(S)" without the underscore would show as text, unreachable.
        for name in RESOURCES:
            with self.subTest(table=name):
                wrong = {key: text for key, text in table(name, "zh-Hans").items() if not is_named_access_key(text)}
                self.assertEqual(wrong, {})

    def test_chinese_menu_items_each_have_an_access_key_of_their_own(self):
        # The pictures hold every button of a window to its own key; the
        # menus are drawn only on a desktop's status area.
        for name in RESOURCES:
            with self.subTest(table=name):
                menus = {key: text for key, text in table(name, "zh-Hans").items() if key.startswith("Menu_")}
                self.assertEqual([key for key, text in menus.items() if not ACCESS_KEY.search(text)], [])
                # The menu bar's title stands apart from the items it opens.
                letters = [ACCESS_KEY.search(text).group(1) for key, text in menus.items() if key != "Menu_File"]
                self.assertEqual(len(letters), len(set(letters)), menus)

    def test_only_chinese_texts_name_an_access_key(self):
        # Latin scripts take GTK's own pick of a letter of the title.
        for name in RESOURCES:
            for language in sorted(LANGUAGES - {"zh-Hans"}):
                with self.subTest(table=name, language=language):
                    self.assertEqual([key for key, text in table(name, language).items() if "(_" in text], [])

    def test_english_alert_titles_are_sentences_and_window_titles_headlines(self):
        # "Unknown billing code" over an alert, "Billing Code Search" over a
        # window: each sentence of an alert's title capitalizes only its
        # first word, names and abbreviations.
        windows = {key for path in source_files() for key in WINDOW_TITLE.findall(path.read_text(encoding="utf-8"))}
        self.assertIn("Messages_Title", windows)
        for name in RESOURCES:
            with self.subTest(table=name):
                titles = {key: text for key, text in table(name, "en").items() if key.endswith("_Title")}
                headline = [key for key in windows & set(titles)
                            if any(re.fullmatch(r"[a-z]{4,}", word) for word in titles[key].split())]
                self.assertEqual(headline, [])
                names = {table(other, "en")[key] for other, key in PROGRAM_NAMES}
                alerts = {key: text for key, text in titles.items() if key not in windows and text not in names}
                capitalized = [key for key, text in alerts.items()
                               for sentence in re.split(r"(?<=[.;:!?])\s+", text)
                               if any(re.fullmatch(r"[A-Z][a-z]+", word) for word in sentence.split()[1:])]
                self.assertEqual(capitalized, [])

    def test_alert_titles_are_one_sentence_without_a_full_stop(self):
        # "Unable to connect to the accounting server" over one alert and
        # "Security environment is not configured." over the next read as
        # two hands; a title of three sentences gives advice its text
        # contradicts. A question keeps its mark.
        titles = {(LOOKUPS[call], key) for path in source_files()
                  for call, key in ALERT_TITLE.findall(path.read_text(encoding="utf-8"))}
        self.assertIn(("ZVLoginCtrl", "InitFailed_Title"), titles)
        self.assertIn(("ZVPrinterUtility", "InstallFailed"), titles)
        # A prompt's alert: the title the model sets over the text.
        self.assertIn(("ZVLoginCtrl", "InvalidLogin_Title"), titles)
        self.assertIn(("ZVLoginCtrl", "InvalidBC"), titles)
        for name, key in sorted(titles):
            for language in sorted(LANGUAGES):
                title = table(name, language)[key].split("\n")[0]
                with self.subTest(table=name, key=key, language=language):
                    self.assertFalse(title.endswith((".", "。")), title)
                    self.assertIsNone(re.search(r"[.。]\s*\S", title), title)

    def test_english_labels_are_in_sentence_case(self):
        # "PPD file:", not "PPD File:": a word after the first is capitalized
        # only when it is a name or an abbreviation.
        for name in RESOURCES:
            with self.subTest(table=name):
                labels = {key: text for key, text in table(name, "en").items() if text.endswith(":")}
                title_cased = [key for key, text in labels.items()
                               if any(re.fullmatch(r"[A-Z][a-z]+", word) for word in text[:-1].split()[1:])]
                self.assertEqual(title_cased, [])

    def test_the_desktop_entries_are_named_as_the_windows_in_every_language(self):
        for (name, key), file in zip(PROGRAM_NAMES, DESKTOP_ENTRIES):
            entry = configparser.ConfigParser(interpolation=None)
            entry.optionxform = str
            entry.read(PACKAGING / file, encoding="utf-8")
            fields = entry["Desktop Entry"]
            self.assertEqual(fields["Name"], table(name, "en")[key])
            for language, desktop in DESKTOP_LANGUAGE.items():
                with self.subTest(entry=file, language=language):
                    self.assertEqual(fields.get(f"Name[{desktop}]"), table(name, language)[key])
                    self.assertNotIn(fields.get(f"Comment[{desktop}]"), (None, fields["Comment"]))
                    self.assertNotIn(fields.get(f"Keywords[{desktop}]"), (None, fields["Keywords"]))

    def test_the_authorization_message_speaks_every_language(self):
        for element in ("description", "message"):
            texts = policy_texts(element)
            with self.subTest(element=element):
                self.assertEqual(set(texts), {None, *DESKTOP_LANGUAGE.values()})
                self.assertEqual(len(set(texts.values())), len(texts), "a text left in English")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
