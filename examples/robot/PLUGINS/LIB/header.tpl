Hello @@@FNAME @@@LNAME,

here is @@@FILE, which you asked @@@ROBNAME for with the key @@@SUBJ
on @@@@@@DATE at @@@@TIME. Save every part and decode them in order.

