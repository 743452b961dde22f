"""tarvelo.scan: the admittance scan as a DataFrame, and its errors."""
import math

import pytest

import tarvelo


def test_scan_returns_the_admittance_with_units(cli):
    table = tarvelo.scan("default", frm=10, to=1000, points=4, grid_scr=1.5, jobs=4, cli=cli)
    assert len(table) == 4
    assert table.index.name == "frequency_Hz"
    assert table["assessable"].all()
    assert table.index[0] == pytest.approx(10.0)
    # The sequence frame's positive-sequence frequency is the frame's plus f1.
    assert (table["sequence_frequency_Hz"] - table.index).tolist() == pytest.approx([50.0] * 4)
    for name in ("Ydd", "Ydq", "Yqd", "Yqq", "Ypp", "Ypn", "Ynp", "Ynn"):
        magnitude = table[name + "_magnitude_S"]
        assert magnitude.tolist() == pytest.approx(
            [math.hypot(r, i) for r, i in zip(table[name + "_real_S"], table[name + "_imag_S"])])
    assert "1725.0 kW" in table.attrs["operating_point"]
    assert "phase margin" in table.attrs["stability"]


def test_scan_before_connection_says_why(cli):
    with pytest.raises(tarvelo.ScanError, match="not connected and modulating"):
        tarvelo.scan("default", at=1.0, frm=10, to=20, points=2, cli=cli)
