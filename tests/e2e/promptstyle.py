"""Pieces of the accounting server's prompt styles and of the routing
daemon's scripted answers, as the end-to-end scenarios and the demo script
their peers."""

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "peers"))
import xml_message  # noqa: E402  (the routing server's answer document)


def box(x: int, y: int, width: int, height: int, **more) -> dict:
    return {"position_x": str(x), "position_y": str(y), "width": str(width), "height": str(height), **more}


def ok_cancel(y: int) -> dict:
    """A window's OK and Cancel buttons side by side at that height."""
    return {"ok_btn": box(300, y, 80, 24, text="OK"), "cancel_btn": box(200, y, 80, 24, text="Cancel")}


def field(order: int, y: int, secure: bool = False, label: str = "", **validation) -> dict:
    """A required editable text field at that height of its window, with its
    label before it when one is given."""
    attributes = {"type": "2", "editable": "1", "security_mode": "1" if secure else "0"}
    labels = {"labels": {"item0": box(20, y + 3, 110, 18, label_text=label)}} if label else {}
    return {"active": "1", "field_attributes": {"tab_order": str(order), "default_value": "", "required_field": "1"},
            **validation, **labels,
            "views": {"item0": {"view_appearance": box(140, y, 220, 22), "view_attributes": attributes}}}


def settings_route(op: str, fields: dict) -> dict:
    """A route of the routing daemon's peer that answers a settings request as
    the routing server does: the login controller asks the daemon on a
    tracked queue what it asks the routing server on a zvtrans queue."""
    body = xml_message.response({"RetVal": 0, "Message": "", **fields})
    return {"path": f"/System/VOK/SettingsServices/{op}",
            "answer": {"status": 200, "headers": [["Content-Type", "text/xml"]], "body": body}}


def sign_in() -> dict:
    """A prompt style of one window before printing, the sign-in with a name
    and a password; nothing after."""
    logon = {"primaryID": field(1, 40), "secondaryID": field(2, 70, secure=True)}
    return {"popup_style_response": {
        "pre_print_cfg": {"dialogs": {
            "item0": {"title": "Sign in", "width": "420", "height": "260", "buttons": ok_cancel(200),
                      "features": {"feature_logon": {"active": "1", "fields": logon}}}}},
        "post_print_cfg": {"dialogs": {}}}}


def accounting_script(badge: str, password: str, account: str, style: dict) -> dict:
    """The accounting server peer's script of one login, badge and password,
    that charges account; its settings answer (a zvtrans queue's) and its
    tracking answer (a tracked queue's) both prompt with style."""
    return {
        "logins": [{"primary": badge, "secondary": password, "accounts": [{"name": account, "valtype": "usr"}]}],
        "settings": {"loginexpiry": 5, "popupstyle": style, "popupstyleid": "s1", "defprocbtrackmode": "1",
                     "usecustomlogo": False},
        "tracking": {"trackingmode": 1, "popupstyle": style, "popupstyleid": "s1"},
    }


def sign_in_then_billing() -> dict:
    """A prompt style of two labelled windows before printing, sign-in then
    billing code (validated against the server's table); nothing after."""
    buttons = ok_cancel(150)
    logon = {"primaryID": field(1, 40, label="User ID"), "secondaryID": field(2, 75, secure=True, label="Password")}
    billing = {"ct1": field(1, 40, label="Billing code", validation={
        "table_validation": {"online_validation_mode": "1", "offline_validation_mode": "2"}})}
    return {"popup_style_response": {
        "pre_print_cfg": {"dialogs": {
            "item0": {"title": "Sign in", "width": "420", "height": "200", "buttons": buttons,
                      "features": {"feature_logon": {"active": "1", "fields": logon}}},
            "item1": {"title": "Billing", "width": "420", "height": "200", "buttons": buttons,
                      "features": {"feature_client_billing": {"active": "1", "fields": billing}}}}},
        "post_print_cfg": {"dialogs": {}}}}
