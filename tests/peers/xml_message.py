"""The small XML documents that the accounting and routing server peers
take and give: one "Request" element in, one "Response" element out,
element text and nested elements only (no attributes, no declaration).

Values map to Python as the programs under test see them: an element with
children is a dict of its children (the first of several with one name
wins), any other element is its text ("" when empty). Lists travel as
elements "item0", "item1", ... of their parent.

Standard library only; shares no code with the programs under test.
"""

import xml.etree.ElementTree as ElementTree
from xml.sax.saxutils import escape


class MessageError(ValueError):
    """The body is no request of the expected form."""


def parse(body, root="Request"):
    """The root element's value (a dict) of a UTF-8 XML body. Declarations
    are refused before parsing, so no entity can grow inside the peer."""
    if b"<!DOCTYPE" in body or b"<!ENTITY" in body:
        raise MessageError("declarations are not accepted")
    try:
        element = ElementTree.fromstring(body.decode("utf-8"))
    except (ElementTree.ParseError, UnicodeDecodeError) as error:
        raise MessageError("malformed request: %s" % error) from None
    if element.tag != root:
        raise MessageError("root element is %s, not %s" % (element.tag, root))
    value = value_of(element)
    return value if isinstance(value, dict) else {}


def value_of(element):
    if len(element) == 0:
        return element.text or ""
    children = {}
    for child in element:
        children.setdefault(child.tag, value_of(child))
    return children


def items(value):
    """The dicts or texts under "item0", "item1", ... of a parsed value, up
    to the first one missing."""
    found = []
    while isinstance(value, dict) and "item%d" % len(found) in value:
        found.append(value["item%d" % len(found)])
    return found


def text_of(value):
    """A scalar as the element text the servers write: booleans "1"/"0",
    numbers in decimal, texts unchanged."""
    if isinstance(value, bool):
        return "1" if value else "0"
    return str(value)


def element(name, value):
    """One element holding value: a dict as child elements, a list as
    item0, item1, ..., None as an empty element, a scalar as escaped text."""
    if isinstance(value, dict):
        inner = "".join(element(key, child) for key, child in value.items())
    elif isinstance(value, list):
        inner = "".join(element("item%d" % index, child) for index, child in enumerate(value))
    elif value is None:
        inner = ""
    else:
        inner = escape(text_of(value))
    return "<%s>%s</%s>" % (name, inner, name)


def markup(value):
    """The child elements of a dict as text, without a wrapper."""
    return "".join(element(key, child) for key, child in value.items())


def response(fields):
    """The "Response" document of a dict of fields."""
    return element("Response", fields)


def hide(value, names):
    """A copy of a parsed value with the text of every element named in
    names (at any depth) replaced by "(hidden)", for the request log."""
    if not isinstance(value, dict):
        return value
    return {key: "(hidden)" if key in names else hide(child, names) for key, child in value.items()}
