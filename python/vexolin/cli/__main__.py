import sys

from vexolin.cli import main

sys.exit(main())
