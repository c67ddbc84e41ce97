"""Input decks of the wedge (examples/wedge) and of its flat-bottom limit, on
any grid, for the precision and convergence studies."""

DECK = """Upslope wedge: 25 Hz, 200 m of water thinning to nothing over 4 km
25.0 100.0 {receiver} 1
{range_max} {dr} 10
400.0 {dz} 4 300.0
1500.0 {np} {n_stab} {stab_range}
0.0 200.0
{bathymetry}
-1 0
0.0 1500.0
-1 0
0.0 1700.0
-1 0
0.0 1.5
-1 0
0.0 0.5
150.0 0.5
195.0 10.0
-1 0
"""


def deck(dz, dr, receiver=150.0, np=6, n_stab=1, stab_range=0.0, flat=False, range_max=4000.0):
    """stab_range 0 keeps the constraints for the whole run (the example drops
    them at 5 m)."""
    return DECK.format(receiver=receiver, range_max=range_max, dr=dr, dz=dz, np=np,
                       n_stab=n_stab, stab_range=stab_range,
                       bathymetry="4000.0 200.0" if flat else "4000.0 0.0")
