"""The factory presets file, read as any XML tool reads it: strictly."""
import os
import pathlib
import xml.etree.ElementTree as ET

import pytest

FACTORY = pathlib.Path(os.environ.get(
    "XQZEV_PRESETS_XML",
    pathlib.Path(__file__).resolve().parents[2] / "resources" / "presets" / "factory.xml"))


def presets():
    root = ET.parse(FACTORY).getroot()  # raises on anything that is not well-formed
    assert root.tag == "PRESETS"
    return root.findall("PRESET")


def test_factory_presets_are_well_formed_saved_states():
    found = presets()
    assert len(found) >= 5
    names = [p.get("name", "") for p in found]
    assert all(names) and len({n.lower() for n in names}) == len(names)
    for preset in found:
        assert preset.get("description"), preset.get("name")
        states = preset.findall("PARAMETERS")
        assert len(states) == 1, preset.get("name")
        assert states[0].get("version") == "704"
        ids = [param.get("id") for param in states[0].findall("PARAM")]
        assert ids and len(set(ids)) == len(ids), preset.get("name")
        for param in states[0].findall("PARAM"):
            float(param.get("value"))


def test_factory_presets_set_known_parameters_within_their_ranges():
    xqzev = pytest.importorskip("xqzev")
    ranges = {p["id"]: (p["min"], p["max"]) for p in xqzev.parameters()}
    for preset in presets():
        for param in preset.find("PARAMETERS").findall("PARAM"):
            lo, hi = ranges[param.get("id")]
            assert lo <= float(param.get("value")) <= hi, (preset.get("name"), param.get("id"))
