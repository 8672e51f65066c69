// A 4-bit counter with enable and an active-low asynchronous reset, mapped by hand to
// demo_cells.lib as a place-and-route tool writes a netlist: a clock-tree buffer, fill cells,
// escaped names and an assign.
module counter4 (clk, rst_n, en, count);
  input clk, rst_n, en;
  output [3:0] count;
  wire clk_buf;
  wire [3:0] \cnt_q ;
  wire [3:0] \cnt_d ;
  wire \carry[1] , \carry[2] , \carry[3] ;
  CLKBUF1 cts_clk (.A(clk), .Y(clk_buf));
  XOR2 \next[0] (.A(\cnt_q [0]), .B(en), .Y(\cnt_d [0]));
  AND2 \and[1] (.A(\cnt_q [0]), .B(en), .Y(\carry[1] ));
  XOR2 \next[1] (.A(\cnt_q [1]), .B(\carry[1] ), .Y(\cnt_d [1]));
  AND2 \and[2] (.A(\cnt_q [1]), .B(\carry[1] ), .Y(\carry[2] ));
  XOR2 \next[2] (.A(\cnt_q [2]), .B(\carry[2] ), .Y(\cnt_d [2]));
  AND2 \and[3] (.A(\cnt_q [2]), .B(\carry[2] ), .Y(\carry[3] ));
  XOR2 \next[3] (.A(\cnt_q [3]), .B(\carry[3] ), .Y(\cnt_d [3]));
  DFFR \cnt_reg[0] (.CK(clk_buf), .D(\cnt_d [0]), .RN(rst_n), .Q(\cnt_q [0]));
  DFFR \cnt_reg[1] (.CK(clk_buf), .D(\cnt_d [1]), .RN(rst_n), .Q(\cnt_q [1]));
  DFFR \cnt_reg[2] (.CK(clk_buf), .D(\cnt_d [2]), .RN(rst_n), .Q(\cnt_q [2]));
  DFFR \cnt_reg[3] (.CK(clk_buf), .D(\cnt_d [3]), .RN(rst_n), .Q(\cnt_q [3]));
  FILL1 FILLER_0_0 ();
  FILL1 FILLER_0_1 ();
  assign count = \cnt_q ;
endmodule
